#pragma once

// Remote login to a managed server: the OpenSSH client, run inside a terminal
// emulator found on PATH, started as an argument list (never through a shell)
// and left alone.
//
//   <terminal> -e <ssh> [-i <key path>] -- <address>
//
// The address follows "--", so no address can become an ssh option; the key
// path is the value of -i and is passed only when one is set. Every terminal
// of the list takes the command after -e as separate arguments.

#include "base/settings.h"

#include <QString>
#include <QStringList>

struct LoginCommand {
    QString program; // absolute path of the terminal emulator
    QStringList arguments;
    QString error; // set when no terminal or no ssh was found; then nothing to run
};

// Terminal emulators tried in this order.
QStringList loginTerminalNames();

// The command that opens an SSH session to slot, with the terminal and ssh
// looked up on the current PATH. An empty address is passed on as it is (ssh
// says it cannot use it).
LoginCommand serverLoginCommand(const ServerSlot& slot);

// open server login: builds the command and starts it detached. False with a
// message for the user when the slot has no address (ssh would end at once
// and its terminal with it), no terminal or ssh was found or it did not start.
bool open_server_login(const ServerSlot& slot, QString* error);
