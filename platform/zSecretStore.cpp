#include "zSecretStore.h"

#ifdef CORVANTHE_HAVE_KEYCHAIN
#include <QCoreApplication>
#include <QEventLoop>
#include <qt6keychain/keychain.h>
#endif

const QString SecretStoreService = QStringLiteral("Quellomar Corvanthe V1");

bool TQVRMemorySecretStore::ReadSecret(const QString &AKey, QString &ASecret)
{
    const auto it = FSecrets.constFind(AKey);
    if (it == FSecrets.constEnd()) {
        ASecret.clear();
        return false;
    }
    ASecret = it.value();
    return true;
}

bool TQVRMemorySecretStore::WriteSecret(const QString &AKey, const QString &ASecret)
{
    FSecrets.insert(AKey, ASecret);
    return true;
}

bool TQVRMemorySecretStore::DeleteSecret(const QString &AKey)
{
    FSecrets.remove(AKey);
    return true;
}

#ifdef CORVANTHE_HAVE_KEYCHAIN
namespace {

// QtKeychain reports through a signal; the program's callers want an answer, so wait for it.
// Without an application object no event loop can run and the keychain is out of reach.
bool RunJob(QKeychain::Job &AJob)
{
    if (!QCoreApplication::instance())
        return false;
    AJob.setAutoDelete(false);
    AJob.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&AJob, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    AJob.start();
    loop.exec();
    return AJob.error() == QKeychain::NoError;
}

} // namespace

bool TQVRKeychainSecretStore::ReadSecret(const QString &AKey, QString &ASecret)
{
    ASecret.clear();
    QKeychain::ReadPasswordJob job(FService);
    job.setKey(AKey);
    if (!RunJob(job))
        return false;
    ASecret = job.textData();
    return true;
}

bool TQVRKeychainSecretStore::WriteSecret(const QString &AKey, const QString &ASecret)
{
    QKeychain::WritePasswordJob job(FService);
    job.setKey(AKey);
    job.setTextData(ASecret);
    return RunJob(job);
}

bool TQVRKeychainSecretStore::DeleteSecret(const QString &AKey)
{
    QKeychain::DeletePasswordJob job(FService);
    job.setKey(AKey);
    if (RunJob(job))
        return true;
    return job.error() == QKeychain::EntryNotFound;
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

void SetSecretStore(std::unique_ptr<TQVRSecretStore> AStore)
{
    CurrentStore() = std::move(AStore);
}
