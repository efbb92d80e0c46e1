// A value or the reason there is none: what the disc and memory calculations
// return, so that a caller can show the reason as it stands.
#ifndef TOLLIVAN_CORE_PSX_CHECKED_H
#define TOLLIVAN_CORE_PSX_CHECKED_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tollivan {

// The reason names the value and the rule it breaks ("seconds 60 above 59").
struct Refused {
    std::string reason;
};

template <typename T>
class Checked {
public:
    Checked(T value) : value_(std::move(value)) {}
    Checked(Refused refused) : reason_(std::move(refused.reason)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    const T& value() const { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    // Empty when ok().
    const std::string& reason() const { return reason_; }

private:
    std::optional<T> value_;
    std::string reason_;
};

// Lower-case hexadecimal with the 0x prefix, as the reasons write numbers.
std::string hexWithPrefix(std::uint64_t value);

}  // namespace tollivan

#endif
