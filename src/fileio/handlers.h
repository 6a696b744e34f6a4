#pragma once
// The command handlers of the File menu, the scratch slots and the batches, bound in
// bindings.cpp. Only the binding table, the files defining them and the code that calls
// one directly include this, so that adding a handler rebuilds those alone.
class CImageView;

// Defined in imagefile.cpp.
void OnOpenImage(CImageView& v, int id);
void OnRefresh(CImageView& v, int id);
void OnSaveImageAs(CImageView& v, int id);
void OnMoveToRecycleBin(CImageView& v, int id);
void OnNoFloatBuffersOnRead(CImageView& v, int id);
void OnCommandLineOpen(CImageView& v, int id);
void OnFileInformation(CImageView& v, int id);
void OnStoreSlot(CImageView& v, int id);
void OnRecallSlot(CImageView& v, int id);
void OnAddSlot(CImageView& v, int id);
void OnSubtractSlot(CImageView& v, int id);
void OnDeleteAllScratchFiles(CImageView& v, int id);
// Defined in batch.cpp.
void OnBatchOperation(CImageView& v, int id);
void OnSequentialLoad(CImageView& v, int id);
void OnSequentialLoadNew(CImageView& v, int id);
void OnSequentialLoadBack(CImageView& v, int id);
void OnAnimateSequence(CImageView& v, int id);
// Defined in bindings.cpp.
// Hands the file commands' handlers to the image window's command table (RegisterOperations
// calls it); calling it again does no harm.
void RegisterFileCommands();
