#pragma once

// The real note windows behind the interfaces the window controller talks to: the tab window,
// the content window with its handles and the animation window with the fold.

#include "app/windows/NoteWindows.h"

class ScreenNoteWindowFactory : public NoteWindowFactory {
public:
    std::unique_ptr<NoteTabWindow> makeTabWindow(DataModel *model, MovableViewDelegate *delegate) override;
    std::unique_ptr<NoteContentWindow> makeContentWindow(const platform::Screen &screen, DataModel *model,
                                                         QWidget *contentView, NoteTabWindow *parent) override;
    std::unique_ptr<NoteAnimationWindow> makeAnimationWindow(const platform::Screen &screen, DataModel *model,
                                                             const QImage &image, bool shadow) override;
};
