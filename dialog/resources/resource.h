/* Identifiers of Tollivan's resources and controls. Only #defines here:
   the resource compiler and the portable code both include this file. */
#ifndef TOLLIVAN_DIALOG_RESOURCES_RESOURCE_H
#define TOLLIVAN_DIALOG_RESOURCES_RESOURCE_H

#define IDI_TOLLIVAN            111
#define IDB_BACKGROUND          114
#define IDR_CONTEXT_MENU        115

#define IDM_ABOUT               83
#define IDM_CLEAR_INPUT         40003
#define IDM_CLEAR_OUTPUT        40004

#define IDC_IN_ADDRESS          1000
#define IDC_OUT_ADDRESS         1001
#define IDC_INDEX_LIST          1002
#define IDC_INDEX_NAME          1003
#define IDC_ADD_INDEX           1004
#define IDC_CALC                1005
#define IDC_INDEX_VALUE         1006
#define IDC_IN_INSTRUCTION      1007
#define IDC_DELETE_INDEX        1008
#define IDC_MODE_RAM_TO_EXE     1009
#define IDC_MODE_LOAD_STORE     1010
#define IDC_MODE_CD_LBA         1011
#define IDC_SAVE_INDEX          1012
#define IDC_CLEAR_INDEX         1013
#define IDC_MODE_EXE_TO_RAM     1014
#define IDC_BACKGROUND          1015
#define IDC_GROUP_IN            1016
#define IDC_GROUP_OUT           1017
#define IDC_GROUP_INDEX_LIST    1018
#define IDC_GROUP_OPERATIONS    1019
#define IDC_GROUP_USER_INDEX    1020
#define IDC_LABEL_INDEX_VALUE   1021
#define IDC_LABEL_INDEX_NAME    1022
#define IDC_LABEL_SELECT_INDEX  1023
#define IDC_LABEL_INSTRUCTION   1024
#define IDC_LABEL_IN_ADDRESS    1025
#define IDC_LABEL_OUT_ADDRESS   1026
#define IDC_GET_INDEX           1027
#define IDC_COPY                1028
#define IDC_CALC_COPY           1029
#define IDC_PASTE               1030

#define TOLLIVAN_VERSION        "0.7"

#endif
