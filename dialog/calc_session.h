// The calculation flow: mode, index source, output radix and the commands that
// turn the input boxes into a result.
#ifndef TOLLIVAN_DIALOG_CALC_SESSION_H
#define TOLLIVAN_DIALOG_CALC_SESSION_H

#include <cstdint>

#include "core/index/index_list.h"
#include "core/numbers/address_operation.h"
#include "core/numbers/error.h"
#include "dialog/dialog_services.h"

namespace tollivan {

struct CalcSession {
    explicit CalcSession(OperationSet& operations)
        : currentOperation(&operations.operationAt(ramToExePosition)) {}

    AddressOperation* currentOperation;
    std::uint32_t value = 0;
    std::uint32_t index = 0;
    std::uint32_t selectedIndexValue = standardIndexValue;
    bool instructionMode = false;
    std::uint32_t outputRadix = 16;
    bool resultReady = false;
};

// Command handlers of the calculation flow. `globalError` is the dialog's record.
void calc(DialogServices& ui, CalcSession& session, error& globalError);
void calcAndCopy(DialogServices& ui, CalcSession& session, error& globalError);
void copyResult(DialogServices& ui, error& globalError);
void clearInput(DialogServices& ui);
void clearOutput(DialogServices& ui);
// `modeControl` is one of the four radio-button identifiers.
void selectMode(DialogServices& ui, CalcSession& session, OperationSet& operations, int modeControl);
void enableIndexControls(DialogServices& ui, bool enabled);

}  // namespace tollivan

#endif
