// The exam form's menus: File and Help with their items in the order the
// menu shows them, and the command of the form each item runs.
#pragma once

class TfAdgrmEdtPrt;

// Adds the menus to the form's menu bar and fills the form's actions.
void BuildExamMenus(TfAdgrmEdtPrt &form);
