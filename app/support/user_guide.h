#pragma once
// The user guide: HTML pages in a folder `manual` beside the program (English
// at its top, one sub-folder per further language), opened in the desktop's
// browser at its top or at a topic through a small jump page in the temporary
// folder. The self-tests check that guide, anchors and jump pages fit.
#include <filesystem>
#include <string>
#include <vector>

// The guide's index.html for the language (absolute, links resolved), or an
// empty path. A language without its own sub-folder gets the English guide.
std::filesystem::path FindUserGuide(const std::string& language);

// "file:///" and the absolute path in UTF-8 with every byte other than
// A-Z a-z 0-9 - . / : _ ~ written as %XX.
std::string GuideFileUrl(const std::filesystem::path& path);

// A non-empty topic of the letters, digits, "-" and "_" only.
bool IsHelpTopic(const std::string& topic);

// Writes <temp>/Lumetra/help/open-<topic>.html, which sends the browser to the
// guide at the topic; the page's path, or an empty path.
std::filesystem::path WriteHelpJumpPage(const std::filesystem::path& guide, const std::string& topic);

// Opens the guide in the browser (at the topic when one is given and its jump
// page could be written); the guide's path, or an empty path when none exists.
// problem: set when the guide exists but nothing here opens it (with its path).
std::filesystem::path OpenUserGuide(const std::string& language, const std::string& topic,
                                    std::string* problem = nullptr);

// The problems of the guides for "en" and "it": missing guide, wrong folder,
// missing topic anchors, jump pages not pointing at the guide. Empty = in order.
std::vector<std::string> CheckUserGuide();

// The same search below given base folders (the program's own search passes
// <program>/manual and <program>/../../../../docs/manual).
std::filesystem::path FindUserGuideIn(const std::vector<std::filesystem::path>& bases, const std::string& language);
std::vector<std::string> CheckUserGuideIn(const std::vector<std::filesystem::path>& bases);
