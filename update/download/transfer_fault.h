// Telling the player why a file download could not begin on this computer: the
// transfer only reports it, and the step that handles the outcome calls this.
#pragma once

#include <string>

#include "network/http_transfer.h"

// Shows the message box for `result`'s fault, if it has one, about the target file
// `target`. Parallel downloads show their boxes one after the other.
void showTransferFault(const TransferResult& result, const std::wstring& target);

// The text of the box for a target that could not be opened for writing.
std::wstring targetNotOpenedText(int systemError, const std::wstring& target);
