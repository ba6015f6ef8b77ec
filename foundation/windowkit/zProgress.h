#pragma once

// Wait texts in the shared wait window. Callers pair them around their work:
//   ShowWaitMessage("Loading users."); try { ... } catch (...) { HideWaitMessage(); throw; }
//   HideWaitMessage();
// or use TWaitMessage, which hides the text when it goes out of scope.

#include <QString>

void ShowWaitMessage(const QString &Text);
// For work that goes on from the event loop: the loop draws the window, so nothing else runs
// meanwhile.
void ShowWaitMessageDeferred(const QString &Text);
void HideWaitMessage();

class TWaitMessage
{
public:
    explicit TWaitMessage(const QString &Text) { ShowWaitMessage(Text); }
    ~TWaitMessage() { HideWaitMessage(); }
    TWaitMessage(const TWaitMessage &) = delete;
    TWaitMessage &operator=(const TWaitMessage &) = delete;
};
