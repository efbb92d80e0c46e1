#include "dialog/index_buttons.h"

#include <string>

#include "dialog/resources/resource.h"

namespace tollivan {

namespace {

// Selection -1 (none) maps to a position past the end, which the list answers
// with its standard entry and never removes.
std::size_t listPosition(int selection) { return static_cast<std::size_t>(selection); }

}  // namespace

void selectIndex(DialogServices& ui, IndexList& list, CalcSession& session) {
    const int position = ui.listSelection(IDC_INDEX_LIST);
    session.selectedIndexValue = list.at(listPosition(position)).value;
}

void addIndex(DialogServices& ui, IndexList& list) {
    const std::string name = ui.text(IDC_INDEX_NAME, IndexList::maxNameLength);
    const std::string valueText = ui.text(IDC_INDEX_VALUE, IndexList::maxValueLength);
    const IndexEntry entry = list.add(name, valueText);
    ui.addListItem(IDC_INDEX_LIST, entry.name);
    ui.beep(Beep::asterisk);
}

void deleteIndex(DialogServices& ui, IndexList& list, CalcSession& session, error& globalError) {
    const int position = ui.listSelection(IDC_INDEX_LIST);
    if (position == 0) raise(globalError, &error::userIndex, user_index_code::cannotRemove);
    list.remove(listPosition(position));
    ui.deleteListItem(IDC_INDEX_LIST, position);
    ui.selectListItem(IDC_INDEX_LIST, position - 1);
    session.selectedIndexValue = list.at(listPosition(position - 1)).value;
}

void clearIndex(DialogServices& ui) {
    ui.setText(IDC_INDEX_VALUE, "0");
    ui.setText(IDC_INDEX_NAME, "");
}

void fillIndexList(DialogServices& ui, IndexList& list, CalcSession& session, std::size_t count) {
    for (std::size_t position = 0; position < count; ++position)
        ui.addListItem(IDC_INDEX_LIST, list.at(position).name);
    ui.selectListItem(IDC_INDEX_LIST, 0);
    session.selectedIndexValue = list.at(0).value;
}

}  // namespace tollivan
