// The uninstaller's removal of itself: a batch file in the temporary folder
// that deletes the program once its process has ended, then deletes itself.
#pragma once

// Writes the batch that deletes the running program once its process has
// ended, then itself, and starts it hidden.  Always 0.
int WriteSelfDeleteBatch();
