#pragma once

#include <QString>

namespace quillotron {

// Hands a web address to the desktop, which opens it in the user's browser.
// The program neither waits for the browser nor reports a failure: a link
// that does not open is not worth interrupting a memory test for.
void OpenInShell(const QString& url);

}  // namespace quillotron
