// The help file: the HTML page shipped beside the program, shown in the user's web browser at
// the top (Help Topics, F1) or at the section of a dialog (the dialogs' Help buttons).
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <string>

namespace zx::ui {

inline constexpr char kHelpFileName[] = "zentrix_help.html";

// The sections of the help file the dialogs' Help buttons open (the anchors of its headings).
inline constexpr char kHelpFuseEdit[] = "fuse-edit";
inline constexpr char kHelpVectorEdit[] = "vector-edit";
inline constexpr char kHelpBufferBlocks[] = "buffer-fill";  // Fill, Copy and Word Swap
inline constexpr char kHelpBufferSearch[] = "buffer-search";
inline constexpr char kHelpSelfTest[] = "self-test";
inline constexpr char kHelpDeviceChoice[] = "start";    // Change Device and Auto Select EPROM
inline constexpr char kHelpDataFiles[] = "data-files";  // the load and save options
inline constexpr char kHelpProjects[] = "options";      // Project Description

// What shows a help page: true when a program took it; otherwise false with the reason in *why.
using HelpOpener = std::function<bool(const QUrl& url, QString* why)>;
// Replaces the opener (tests record what would be opened); an empty one restores the desktop's:
// xdg-open when it is on the PATH, else Qt's QDesktopServices, which tries the launchers it
// knows. xdg-open is not waited for; when it ends with a failure (it found no program to show
// the page), a box names the help file and gives what xdg-open said.
void SetHelpOpener(HelpOpener opener);

// Opens the help file at `section` (null or empty: its top). When the file is missing, the box
// "The help file zentrix_help.html can not be opened."; when no program could show it, a box
// that names the file and says why.
void ShowHelp(const char* section = nullptr);

// Waits until every help program started so far has ended, and its failure, if any, was told
// (tests).
void WaitForHelpPrograms();

// Why the desktop could not show a file, from whether xdg-open is on the PATH.
QString NoViewerReason(bool haveXdgOpen);

// The desktop's launchers (xdg-open and the programs it chooses) hand a browser the file of a
// file URL without its section. To land at a section, the desktop's opener shows a small page
// of its own, written into `folder` (the per-user data folder), that sends the browser on to
// the URL with its section. Returns that page's path; empty when it could not be written.
std::string WriteSectionPage(const std::string& folder, const QUrl& url);

}  // namespace zx::ui
