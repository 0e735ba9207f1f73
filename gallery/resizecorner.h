#pragma once

class QEvent;
class QWidget;

// The web windows' resize corner: while the pointer hovers within 6 pixels of
// the window's bottom-right corner the cursor becomes the diagonal resize
// cursor, and the arrow again once it leaves. `shown` remembers which cursor
// is set, so the cursor changes only on a real change. Returns true for the
// hover enter and leave events, which the windows consume.
bool followResizeCorner(QWidget *window, QEvent *event, bool &shown);
