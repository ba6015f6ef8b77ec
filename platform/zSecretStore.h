#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <optional>

// Secrets the program keeps (connection passwords) live in the desktop keychain, never in the
// registry or a file. Callers go through SecretStore(); tests install an in-memory store.
class TQVRSecretStore
{
public:
    virtual ~TQVRSecretStore() = default;

    // True when the store can keep secrets at all; without one the caller asks the user instead.
    virtual bool IsAvailable() const = 0;
    // False when no secret is stored under the key or the store cannot be reached.
    virtual bool ReadSecret(const QString &Key, QString &Secret) = 0;
    // False when the store did not keep the secret.
    virtual bool WriteSecret(const QString &Key, const QString &Secret) = 0;
    // True when no secret is stored under the key afterwards.
    virtual bool DeleteSecret(const QString &Key) = 0;
};

class TQVRMemorySecretStore : public TQVRSecretStore
{
public:
    bool IsAvailable() const override { return true; }
    bool ReadSecret(const QString &Key, QString &Secret) override;
    bool WriteSecret(const QString &Key, const QString &Secret) override;
    bool DeleteSecret(const QString &Key) override;
    int Count() const { return FSecrets.size(); }

private:
    QHash<QString, QString> FSecrets;
};

// Stands in where no keychain exists: nothing is kept.
class TQVRNoSecretStore : public TQVRSecretStore
{
public:
    bool IsAvailable() const override { return false; }
    bool ReadSecret(const QString &, QString &Secret) override { Secret.clear(); return false; }
    bool WriteSecret(const QString &, const QString &) override { return false; }
    bool DeleteSecret(const QString &) override { return true; }
};

#ifdef CORVANTHE_HAVE_KEYCHAIN
// The desktop keychain through QtKeychain; each call waits for its job in a local event loop.
class TQVRKeychainSecretStore : public TQVRSecretStore
{
public:
    explicit TQVRKeychainSecretStore(const QString &Service) : FService(Service) {}
    // Whether a Secret Service answered the last call, or a first look-up when nothing has been
    // asked yet. A locked keychain answers look-ups (it finds nothing) and refuses writes, so it
    // counts as available until a write fails.
    bool IsAvailable() const override;
    bool ReadSecret(const QString &Key, QString &Secret) override;
    bool WriteSecret(const QString &Key, const QString &Secret) override;
    bool DeleteSecret(const QString &Key) override;

private:
    QString FService;
    mutable std::optional<bool> FAvailable;
};
#endif

// The keychain service under which the program's secrets are filed.
extern const QString SecretStoreService;

// The program's store: the keychain when the build has one, otherwise a store that keeps nothing.
TQVRSecretStore &SecretStore();
// Replaces the program's store (tests install a TQVRMemorySecretStore); none restores the default.
void SetSecretStore(std::unique_ptr<TQVRSecretStore> Store);
