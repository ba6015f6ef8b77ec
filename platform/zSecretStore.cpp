#include "zSecretStore.h"

#ifdef CORVANTHE_HAVE_KEYCHAIN
#include <QCoreApplication>
#include <QEventLoop>
#include <qt6keychain/keychain.h>
#endif

const QString SecretStoreService = QStringLiteral("Quellomar Corvanthe V1");

bool TQVRMemorySecretStore::ReadSecret(const QString &Key, QString &Secret)
{
    const auto it = FSecrets.constFind(Key);
    if (it == FSecrets.constEnd()) {
        Secret.clear();
        return false;
    }
    Secret = it.value();
    return true;
}

bool TQVRMemorySecretStore::WriteSecret(const QString &Key, const QString &Secret)
{
    FSecrets.insert(Key, Secret);
    return true;
}

bool TQVRMemorySecretStore::DeleteSecret(const QString &Key)
{
    FSecrets.remove(Key);
    return true;
}

#ifdef CORVANTHE_HAVE_KEYCHAIN
namespace {

// The key a look-up asks for when the store has to find out whether a keychain answers at all.
const QString ProbeKey = QStringLiteral("availability probe");

// QtKeychain reports through a signal; the program's callers want an answer, so wait for it.
// Without an application object no event loop can run and the keychain is out of reach.
QKeychain::Error RunJob(QKeychain::Job &Job)
{
    if (!QCoreApplication::instance())
        return QKeychain::NoBackendAvailable;
    Job.setAutoDelete(false);
    Job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&Job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    // The job starts from the event loop, so its end cannot come before the loop runs.
    Job.start();
    loop.exec();
    return Job.error();
}

// Whether the error came from a keychain that answered: a missing entry is an answer, a
// missing service or bus is not.
bool Answered(QKeychain::Error Error)
{
    return Error == QKeychain::NoError || Error == QKeychain::EntryNotFound;
}

} // namespace

bool TQVRKeychainSecretStore::IsAvailable() const
{
    if (!FAvailable) {
        QKeychain::ReadPasswordJob job(FService);
        job.setKey(ProbeKey);
        FAvailable = Answered(RunJob(job));
    }
    return *FAvailable;
}

bool TQVRKeychainSecretStore::ReadSecret(const QString &Key, QString &Secret)
{
    Secret.clear();
    QKeychain::ReadPasswordJob job(FService);
    job.setKey(Key);
    const QKeychain::Error error = RunJob(job);
    // A locked keychain finds nothing too, so only a found secret shows that it is open.
    if (error == QKeychain::NoError)
        FAvailable = true;
    else if (!Answered(error))
        FAvailable = false;
    if (error != QKeychain::NoError)
        return false;
    Secret = job.textData();
    return true;
}

bool TQVRKeychainSecretStore::WriteSecret(const QString &Key, const QString &Secret)
{
    QKeychain::WritePasswordJob job(FService);
    job.setKey(Key);
    job.setTextData(Secret);
    const QKeychain::Error error = RunJob(job);
    // A keychain that refuses to keep the secret (locked, access denied) keeps none.
    FAvailable = error == QKeychain::NoError;
    return error == QKeychain::NoError;
}

bool TQVRKeychainSecretStore::DeleteSecret(const QString &Key)
{
    QKeychain::DeletePasswordJob job(FService);
    job.setKey(Key);
    const QKeychain::Error error = RunJob(job);
    if (!Answered(error))
        FAvailable = false;
    return Answered(error);
}
#endif

namespace {

std::unique_ptr<TQVRSecretStore> &CurrentStore()
{
    static std::unique_ptr<TQVRSecretStore> store;
    return store;
}

std::unique_ptr<TQVRSecretStore> DefaultStore()
{
#ifdef CORVANTHE_HAVE_KEYCHAIN
    return std::make_unique<TQVRKeychainSecretStore>(SecretStoreService);
#else
    return std::make_unique<TQVRNoSecretStore>();
#endif
}

} // namespace

TQVRSecretStore &SecretStore()
{
    auto &store = CurrentStore();
    if (!store)
        store = DefaultStore();
    return *store;
}

void SetSecretStore(std::unique_ptr<TQVRSecretStore> Store)
{
    CurrentStore() = std::move(Store);
}
