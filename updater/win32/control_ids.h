// Identifiers of the Win32 updater window's controls, shared with the test
// driver that presses its buttons and reads its log.
#pragma once

#define KELTODFU_WINDOW_CLASS L"KELTODfuUpdaterWindow"
#define IDC_DEVICE_LIST 1001
#define IDC_VERSION_BUTTON 1002
#define IDC_START_BUTTON 1003
#define IDC_LOG 1004
#define IDC_PROGRESS 1005
#define IDC_DEVICE_LABEL 1006
#define IDI_KELTODFU 1
