// The message of a scatter along a scan path that lands outside the planes.
#include "numeric/core/cvector.h"

#include "platform/format.h"
#include "platform/messages.h"

void ReportScanPositionOutside(int column, int row) { ShowMessage(Format("%d, %d", column, row)); }
