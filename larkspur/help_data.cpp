// The text of LARKSPUR's help topics. Key names are marked (byte 2) so the help window shows them in
// their own attribute.
#include "help_data.h"

namespace larkspur {

// Holds the three help topics as constant data for the help window; nothing is computed here.
// ShowHelpTopics in main.cpp opens a help over the whole object, ChooseTopic offers the names, and
// the number it returns selects the text that ShowTopic pages through. The order of the entries is
// therefore the order and the numbering of the topics.
const help::HelpData HelpData = {
    70,
    {
        {"General Help",
         {
             "",
             " LARKSPUR edits the comment of one ZIP file.",
             "",
             " Type the comment in the framed window: at most 12 lines of up to",
             " 75 characters. Then write it into the ZIP file with \2F2\2; the",
             " archive keeps its date, time and attributes.",
             "",
             " \2F3\2 shows the comment the ZIP file holds now. The text you typed",
             " stays as it is, so you can compare the two before writing.",
             "",
             " \2F4\2 picks another ZIP file from a directory list and \2F5\2 changes",
             " the drive. Your text is kept: \2F2\2 then writes it into the file",
             " you picked.",
             "",
             " \2Esc\2 ends LARKSPUR. Nothing is written into an archive unless you",
             " press \2F2\2.",
         }},
        {"Edit Commands",
         {
             "",
             " \2Arrow keys\2      move the cursor",
             " \2Home\2 / \2End\2      start / end of the line",
             " \2PgUp\2 / \2PgDn\2     up / down one window of lines",
             " \2Enter\2           splits the line at the cursor",
             " \2Backspace\2       deletes the character left of the cursor; at the",
             "                 start of a line joins it to the line above",
             " \2Del\2             deletes the character at the cursor; at the end",
             "                 of a line joins the next line to it",
             " \2Tab\2             moves to the next tab stop (every 8 columns)",
             " \2Ins\2             switches between insert and overwrite",
             "",
             " Words wrap to the next line at column 74. A key that would make a",
             " line longer than 75 characters, start a 13th line or overfill the",
             " comment is refused with a beep. The status line below the frame",
             " shows the line, the column, how full the comment is and the modes.",
         }},
        {"Files to comment",
         {
             "",
             " LARKSPUR comments ZIP files. Name one when you start it:",
             "",
             "     LARKSPUR ARCHIVE",
             "",
             " The extension .zip is added or put in place of another one, and the",
             " name is taken from the current directory unless it holds its own.",
             " Without a name, pick a file with \2F4\2 first.",
             "",
             " PKZIP writes and lists the comment. LARKSPUR looks for it in the",
             " current directory, then in its own directory, then on the PATH.",
             "",
             " Set LARKSPUR to the name of a text file to start with that file's",
             " text in the window (at most 943 bytes):  SET LARKSPUR=C:\\TEXT.TXT",
             "",
             " While it works, LARKSPUR keeps the files comment1.$$$, comment2.$$$",
             " and comment4.$$$ in the root directory of the current drive.",
         }},
    },
};

}  // namespace larkspur
