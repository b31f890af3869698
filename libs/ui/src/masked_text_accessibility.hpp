#pragma once
// What assistive technology learns of the program's text inputs (a TextInput, or the TextEdit
// of a field of several lines, that declares the QML property `masked_text`): an editable text
// with its label, position, focus and the text it shows, which a screen reader reads through the
// text interface (characters, words, sentences, lines and paragraphs, text_pieces.hpp; caret,
// selection; one run of attributes); while `masked_text` is true, a password field whose value
// and text are only the mask characters. Qt Quick's own accessible text input reports the plain
// text as its value and in its text-change events; neither reaches assistive technology here.
// Installed once per process; interface thread only.

namespace zorvel::ui {

void install_masked_text_accessibility();

}  // namespace zorvel::ui
