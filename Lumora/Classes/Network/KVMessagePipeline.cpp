#include "KVMessagePipeline.h"

#include "KVAccountManager.h"
#include "KVMessageParserManager.h"
#include "QNSendMessageManager.h"

void KVMessagePipeline::install()
{
    KVAccountManager::setParserStopHandler([] { accountWillExit(); });
}

void KVMessagePipeline::channelDidSignIn()
{
    KVMessageParserManager::shared().updateParserState(1);
}

void KVMessagePipeline::channelDidTimeout()
{
    KVMessageParserManager::shared().updateParserState(0);
}

void KVMessagePipeline::accountWillExit()
{
    KVMessageParserManager::shared().updateParserState(0);
    QNSendMessageManager::shared().failAllSendMessage();
}
