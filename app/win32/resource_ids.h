/* Resource numbers shared by vornakupd.rc and the window's code (plain C: the resource compiler
   reads it too). */
#pragma once

#define VORNAK_ICON_ID 1
