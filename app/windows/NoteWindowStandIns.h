#pragma once

// The windows a note gets until the real tab, content and animation windows are adapted to
// the controller's interfaces: the tab is shown by a TabStandInWindow on its edge; the content
// and animation windows only keep what they are told.

#include "app/windows/NoteWindows.h"

class NoteWindowStandInFactory : public NoteWindowFactory {
public:
    std::unique_ptr<NoteTabWindow> makeTabWindow(DataModel *model, MovableViewDelegate *delegate) override;
    std::unique_ptr<NoteContentWindow> makeContentWindow(const platform::Screen &screen, DataModel *model,
                                                         QWidget *contentView, NoteTabWindow *parent) override;
    std::unique_ptr<NoteAnimationWindow> makeAnimationWindow(const platform::Screen &screen, DataModel *model,
                                                             const QImage &image, bool shadow) override;
};
