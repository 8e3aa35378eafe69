#pragma once

class QMessageBox;

namespace quorvin {

// A message box sizes itself to its title and buttons and wraps the informative text into what
// that leaves: some 180 pixels, where a short result ("…保留本机 ID 0，候选删除 0") broke between a
// label and its number. After the informative text is set, this gives that text the width of its
// longest line, up to a readable measure (less on a narrow screen); only a longer text wraps.
void fitMessageBoxText(QMessageBox *box);

} // namespace quorvin
