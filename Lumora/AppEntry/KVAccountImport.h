#pragma once

#include <QString>

// Stores a signed-in account handed over in a file, as a sign-in would (scripts/run
// --demo-account: lumora-server writes a new session of its demo user there). The file is read
// and deleted whatever follows, so the session does not stay on disk; accounts signed in
// before are signed out; the account JSON then goes through the account manager's sign-in
// store (row, and session id in the keychain). Answers false with a reason that carries none of
// the file's values.
class KVAccountImport {
public:
    static bool importSignedInAccount(const QString &path, QString *error);
};
