// Resource identifiers of the micro-client.
#pragma once

#define IDD_HAULMARK_DIALOG 102
#define IDR_MAINFRAME 128
#define IDD_STARTUP_WINDOW 167
#define IDC_MAIN_BUTTON 1021
#define IDC_STATUS_LINE 1022
