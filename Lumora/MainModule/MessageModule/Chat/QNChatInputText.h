#pragma once

#include <QString>

class QNMessageInputView;

// The chat input's text as the draft keeps it (faces as their tokens), and setting it (empty:
// the input's plain empty state), as a typing would, so the input bar follows. Main thread.
namespace qnchat {
QString inputText(QNMessageInputView *input);
void setInputText(QNMessageInputView *input, const QString &text);
} // namespace qnchat
