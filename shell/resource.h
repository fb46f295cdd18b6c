// Resource and control ids of velkor.exe, shared by velkor.rc and the shell's C++ files.
// The numbers are part of the program: the job and the tests address resources by them.
#pragma once

// Icon, dialogs, menus, accelerators.
#define IDI_VELKOR 120
#define IDD_PANEL 135
#define IDD_ENGINE_PAGE 136
#define IDD_ABOUT 137
#define IDR_MAIN_MENU 138
#define IDD_FILE_PAGE 139
#define IDR_PANEL_MENU 140
#define IDR_ACCELERATORS 141
#define IDD_CHECK_PAGE 150
#define IDD_FOLDER_PROGRESS 151
#define IDD_FOLDER_SUMMARY 152

// Strings. 3 and 10 have no text of their own and are left out of the table.
#define IDS_FILTER_MIDI 2
#define IDS_FILTER_PROGRAM 4
#define IDS_FILTER_SMF 5
#define IDS_TITLE 6
#define IDS_ASK_OVERWRITE 7
#define IDS_STATISTICS 8
#define IDS_NO_PLAYER 9
#define IDS_CAPTION 11
#define IDS_NO_SOURCE 12
#define IDS_FAILED 13
#define IDS_ENGINE_PAGE 14
#define IDS_OPTIONS 15
#define IDS_FILE_PAGE 16
#define IDS_BAD_FILE_NAME 17
#define IDS_BAD_CONFIG 18
#define IDS_UNREADABLE 19
#define IDS_NOT_SMF 20
#define IDS_FILE_ERROR 21
#define IDS_NO_ARCHIVER 22
#define IDS_MAKER_PAGE 23
#define IDS_PRODUCT_PAGE 24
#define IDS_UPDATE_PAGE 25
#define IDS_NO_FIXED_OUTPUT 26
#define IDS_FILE_BUSY 27
#define IDS_FILE_CHANGED 28
#define IDS_RESULT_DIFFERS 29
#define IDS_MEMBERS_NOT_MIDI 30
#define IDS_MEMBERS_TOO_LARGE 31
#define IDS_MEMBERS_DAMAGED 32
#define IDS_FILE_ERROR_WHY 33
#define IDS_UNREADABLE_WHY 34
#define IDS_NOT_SMALLER 40
#define IDS_CHECK_PAGE 41
#define IDS_CHOOSE_FOLDER 42
#define IDS_FOLDER_COUNT 43
#define IDS_FOLDER_EMPTY 44
#define IDS_SUMMARY_FOLDER 45
#define IDS_SUMMARY_CONVERTED 46
#define IDS_SUMMARY_UNCHANGED 47
#define IDS_SUMMARY_FAILED 48
#define IDS_SUMMARY_LEFT 49
#define IDS_SUMMARY_SIZES 50
#define IDS_SUMMARY_RULES 51
#define IDS_SUMMARY_RULE 52
#define IDS_SUMMARY_FAILURES 53
#define IDS_SOURCE_UNCHECKABLE 36
#define IDS_UNREADABLE_FROM 37
#define IDS_UNREADABLE_FILE 38

// Commands.
#define IDM_ABOUT 113
#define IDM_HELP 139
#define IDM_OPEN 151
#define IDM_QUIT 152
#define IDM_CONVERT 153     // in place, or to the fixed output file
#define IDM_CONVERT_AS 154  // under the name the save dialog gives
#define IDM_OPTIONS 155
#define IDM_MAKER_PAGE 156
#define IDM_UPDATE_PAGE 157
#define IDM_PRODUCT_PAGE 158
#define IDM_CONVERT_FOLDER 160

// Controls of the panel (dialog 135).
#define IDC_BROWSE_SOURCE 1002
#define IDC_PATH 1014
#define IDC_PROGRESS 1016
#define IDC_OPTIONS 1033

// Controls of the engine page (dialog 136).
#define IDC_DELCP 1006
#define IDC_MAC 1007
#define IDC_DELKP 1019
#define IDC_PEDAL 1020
#define IDC_DELMULTI 1021
#define IDC_INNOTEOFF 1025
#define IDC_RSFLG 1026
#define IDC_DELTEXT 1027
#define IDC_USEUEX 1030
#define IDC_DELNOTEOFF 1031

// Controls of the file page (dialog 139). The output field shares 1014 with the panel's path
// field and its browse button 1002 with the panel's: they live in different dialogs.
#define IDC_FIXED_OUTPUT 1005
#define IDC_OUTPUT_PATH 1014
#define IDC_BROWSE_OUTPUT 1002
#define IDC_PLAY 1022
#define IDC_PLAYER_PATH 1023
#define IDC_BROWSE_PLAYER 1024
#define IDC_PLAYER_LABEL 1028
#define IDC_OUTPUT_LABEL 1029
#define IDC_COMPLETION 1034

// Controls of the check page (dialog 150).
#define IDC_VERIFY 1100
#define IDC_BEST 1101

// Controls of the folder command's progress dialog (151) and summary (152).
#define IDC_FOLDER_FILE 1102
#define IDC_FOLDER_COUNT 1103
#define IDC_FOLDER_BAR 1104
#define IDC_SUMMARY_TEXT 1105
