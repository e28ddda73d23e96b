#pragma once
// How the program reaches the assistant's service: the base address the user
// set (else the maker's web service) and the user's token, read from a file that only the
// user may read. The token is never logged.
#include <filesystem>
#include <string>

#include "app/assistant/assistant_host.h"

// kind 1 with "<base without trailing '/'>/api/ai/chat" when both are set;
// otherwise kind 0 and the reason in *reason ("no service address", "no
// token").
AssistantRoute MakeAssistantRoute(const std::string& baseAddress, const std::string& token, std::string* reason);

// The base address of the assistant's service: the user's when set, else the
// product's. The user's must be an HTTPS address, since the token goes with
// every request; otherwise it is empty, with the reason.
std::string AssistantServiceAddress(const std::string& userAddress, const std::string& productAddress,
                                    std::string* reason);

// The service route of a scripted assistant, whose transport answers in
// place of the service: a placeholder endpoint on a reserved host that never
// resolves, with "/api/ai/chat" as its path, and one placeholder word as its
// token and device; the product is the main profile's brand identifier ("lumetra").
AssistantRoute ScriptedAssistantRoute();

// The token of the file (its first line, blanks trimmed). Empty, with the
// reason, when the file is missing, is not a regular file, or can be read or
// written by anyone but its owner.
std::string ReadAssistantToken(const std::filesystem::path& file, std::string* reason);

// The token kept in the desktop keyring under the attribute service =
// "lumetra-velmo" (secret-tool, when installed); empty, with the reason, when
// there is no keyring or no such secret. The program is run without a shell
// and for at most three seconds.
std::string ReadKeyringToken(std::string* reason);
