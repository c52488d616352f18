#pragma once

#include <QString>

#include <memory>

// One function of the input's more panel: what it does, its title and its two icons.
struct QNMoreMenuItem {
    quint64 type = 0; // the chat screen reads 0 picture, 1 file, 2 camera, 3 location
    QString title;
    QString imagePath;
    QString highImagePath;

    static std::shared_ptr<QNMoreMenuItem> createByType(quint64 type, const QString &title, const QString &imagePath,
                                                        const QString &highImagePath)
    {
        return std::make_shared<QNMoreMenuItem>(QNMoreMenuItem{type, title, imagePath, highImagePath});
    }
};
