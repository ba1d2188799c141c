/* The main dialog's template and control numbers. One list for the resource script (which
   windres reads through the C preprocessor, so only #define lines here) and for the dialog
   logic, which names controls by these numbers on every front end. */
#ifndef KARVELO_DIALOG_CONTROL_IDS_H
#define KARVELO_DIALOG_CONTROL_IDS_H

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#define IDD_MAIN_DLG 102
#define IDI_APP_ICON 128

/* Buttons: the dialog's own OK and Cancel numbers for Start and Exit, so that Enter and Esc
   reach them. */
#define IDC_START 1
#define IDC_EXIT 2
#define IDC_BROWSE_SOURCE 3
#define IDC_BROWSE_OUTPUT 4
#define IDC_BROWSE_CALIBRATION 5
#define IDC_BROWSE_JAR 6
#define IDC_STOP 7

#define IDC_SOURCE_EDIT 1000
#define IDC_WIDTH_EDIT 1001
#define IDC_HEIGHT_EDIT 1002
#define IDC_DEPTH_LIST 1003
#define IDC_OUTPUT_EDIT 1004
#define IDC_CALIBRATION_EDIT 1005
#define IDC_JAR_EDIT 1006
#define IDC_PROGRESS 1007
#define IDC_MAPS_IN_JAR 1008
#define IDC_MIDLET_EDIT 1009
#define IDC_JAR_GROUP 1010
#define IDC_STATUS 1011
#define IDC_JAR_LABEL 1013
#define IDC_MIDLET_LABEL 1015

#endif
