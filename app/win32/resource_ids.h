/* Resource numbers shared by vornakupd.rc and the window's code (plain C: the resource compiler
   reads it too). */
#pragma once

#define VORNAK_ICON_ID 1

/* The dialog that asks for the map data server's address, and its controls. */
#define VORNAK_SERVER_DIALOG_ID 100
#define VORNAK_SERVER_PROBLEM_ID 1001
#define VORNAK_SERVER_PROMPT_ID 1002
#define VORNAK_SERVER_EDIT_ID 1003
