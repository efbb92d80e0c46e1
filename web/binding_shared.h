// What binding.cpp shares with the page's other bindings: the disc image the
// page opened, and its wording of the core's messages.
#ifndef TOLLIVAN_WEB_BINDING_SHARED_H
#define TOLLIVAN_WEB_BINDING_SHARED_H

#include <string>

#include "core/disc/disc_image.h"
#include "core/disc/iso9660.h"

namespace tollivan::page {

// The open disc image and its volume; null when none is open.
DiscImage* openImage();
IsoVolume* openVolume();
// A core message as the page words it (the CLI's options named as the page's fields).
std::string pageText(std::string text);

}  // namespace tollivan::page

#endif
