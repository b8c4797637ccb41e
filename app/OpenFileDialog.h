// The "Open File" chooser: its filter lists every format the engine plays,
// its name field is empty each time it opens, and its name-completion popup
// goes away with it.
#pragma once

class QFileDialog;
class QWidget;

// "playable files" first, then "All files".
QFileDialog *CreateOpenFileDialog(QWidget *parent);

// Clears the name field (the folder is kept); call before each run.
void ReadyForNextChoice(QFileDialog &dialog);
