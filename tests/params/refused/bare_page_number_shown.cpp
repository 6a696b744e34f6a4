// Refused at compile time: a handler that opens a page by its number.
#include "params/dialog2.h"
#include "params/record.h"

void ShowPage() { Dialog2(LiveSettings()).RunPage(37, 1, 0); }
