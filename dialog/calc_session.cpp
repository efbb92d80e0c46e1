#include "dialog/calc_session.h"

#include "core/numbers/hex_text.h"
#include "dialog/resources/resource.h"
#include "dialog/clipboard_transfer.h"

namespace tollivan {

namespace {

constexpr std::size_t addressChars = 8;
constexpr std::size_t instructionChars = 5;

struct ModeSettings {
    int control;
    unsigned position;
    bool indexControls;
    bool instructionMode;
    std::uint32_t radix;
};

constexpr ModeSettings modes[] = {
    {IDC_MODE_RAM_TO_EXE, ramToExePosition, true, false, 16},
    {IDC_MODE_EXE_TO_RAM, exeToRamPosition, true, false, 16},
    {IDC_MODE_LOAD_STORE, loadStorePosition, false, true, 16},
    {IDC_MODE_CD_LBA, cdLbaPosition, false, false, 10},
};

constexpr int indexControls[] = {IDC_DELETE_INDEX, IDC_GET_INDEX,  IDC_ADD_INDEX,
                                 IDC_SAVE_INDEX,   IDC_CLEAR_INDEX, IDC_INDEX_NAME,
                                 IDC_INDEX_VALUE,  IDC_INDEX_LIST};

}  // namespace

void calc(DialogServices& ui, CalcSession& session, error& globalError) {
    if (parseHex(ui.text(IDC_IN_ADDRESS, addressChars), session.value))
        raise(globalError, &error::inputValue, input_value_code::badAddress);
    if (session.instructionMode) {
        if (parseHex(ui.text(IDC_IN_INSTRUCTION, instructionChars), session.index))
            raise(globalError, &error::inputValue, input_value_code::badInstruction);
    } else {
        session.index = session.selectedIndexValue;
    }
    AddressOperation& operation = *session.currentOperation;
    operation.setInputs(session.value, session.index);
    session.value = operation.calculate();
    operation.clearInputs();
    ui.setText(IDC_OUT_ADDRESS, formatNumber(session.value, session.outputRadix));
    session.resultReady = true;
}

void calcAndCopy(DialogServices& ui, CalcSession& session, error& globalError) {
    ui.sendCommand(IDC_CALC);
    const bool copy = session.resultReady;
    session.resultReady = false;  // also when the copy fails
    if (copy) copyResult(ui, globalError);
}

void copyResult(DialogServices& ui, error& globalError) {
    copyTextToClipboard(ui, ui.text(IDC_OUT_ADDRESS, addressChars), globalError);
}

void clearInput(DialogServices& ui) { ui.setText(IDC_IN_ADDRESS, ""); }

void clearOutput(DialogServices& ui) { ui.setText(IDC_OUT_ADDRESS, ""); }

void enableIndexControls(DialogServices& ui, bool enabled) {
    for (int control : indexControls) ui.enable(control, enabled);
}

void selectMode(DialogServices& ui, CalcSession& session, OperationSet& operations, int modeControl) {
    for (const ModeSettings& mode : modes) {
        if (mode.control != modeControl) continue;
        session.currentOperation = &operations.operationAt(mode.position);
        enableIndexControls(ui, mode.indexControls);
        ui.enable(IDC_IN_INSTRUCTION, mode.instructionMode);
        session.instructionMode = mode.instructionMode;
        session.outputRadix = mode.radix;
        ui.setText(IDC_IN_INSTRUCTION, "0");
        ui.setText(IDC_OUT_ADDRESS, "0");
        if (!mode.indexControls) {
            ui.setText(IDC_INDEX_VALUE, "0");
            ui.setText(IDC_INDEX_NAME, "");
        }
        return;
    }
}

}  // namespace tollivan
