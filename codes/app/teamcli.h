#pragma once

// The administrator's command-line modes of a team's server, each with its
// own QCoreApplication, no window and no display:
//
//   velinde --team-init URI
//   velinde --team-import URI FILE.xlsx --team NAME
//   velinde --team-export URI FILE.xlsx [--team NAME]
//   velinde --team-add-agent URI LOGIN --team NAME [--connection-limit N]
//   velinde --team-history URI CHATNAME [--team NAME]
//
// The administrator's password comes the libpq way: PGPASSWORD, ~/.pgpass,
// or a prompt on the terminal; never on the command line, and a URI holding
// one is refused. The new agent's password is typed twice on the terminal,
// unseen, or is the first line of standard input.

// Whether the arguments ask for one of these modes.
bool isTeamCommand(int argc, char *argv[]);

// Runs it: 0 when it worked, 1 with a line on standard error when the server
// or the file refused, 2 for arguments it does not understand.
int runTeamCommand(int argc, char *argv[]);
