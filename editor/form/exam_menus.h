// The exam form's menus: File and Help with their items in the order the
// menu shows them, and the command each item runs (exam_menus.cpp).
#pragma once

class QAction;

// The menus' items, by their object names.
struct TExamActions
{
    QAction *mNew = nullptr, *mSave = nullptr, *mDelete = nullptr, *mRetransmit = nullptr, *mView = nullptr,
            *mPrint = nullptr, *mTabLoc = nullptr, *mNoHint = nullptr, *mYesHint = nullptr, *mExit = nullptr,
            *Help1 = nullptr, *mAbout = nullptr;
};
