// The split message content and the image size content as the readers meet them in stored
// and received messages: any text must read without taking the app down, and a plain typed
// text must be written back unchanged.
#include "KVChatCache.h"
#include "QNMessageUtility.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString content = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)KVChatCache::shared().applyContentStringWithContent(content, 0);
    (void)KVChatCache::shared().applyContentStringWithContent(content, 7);
    (void)QNMessageUtility::exchangeMessageContentWithDeleteApplyMsg(content);
    (void)QNMessageUtility::imageJsonDataParserSize(content);
    (void)QNMessageUtility::calculateCellImageSizeWithSizeContent(content);
    (void)QNMessageUtility::calculateCellVideoSizeWithContent(content);
    // Typed text is stored as typed.
    if (QNMessageUtility::factoryMessageContentWithAttributedStr(platform::AttributedString(content)) != content)
        std::abort();
    return 0;
}
