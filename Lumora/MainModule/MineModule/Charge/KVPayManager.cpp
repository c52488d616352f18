#include "KVPayManager.h"

KVPayManager &KVPayManager::sharedPayManager()
{
    static KVPayManager *manager = new KVPayManager; // lives for the process
    return *manager;
}

void KVPayManager::processPaymentResultURL(const QUrl &url) { m_handedBack.append(url); }
