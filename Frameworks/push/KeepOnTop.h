#pragma once

class QWidget;

namespace push {

// Keeps a layer of the app's window above what the app adds to that window later (its launch
// guide raises itself over everything on screen), as the system's banners and questions stand
// above the app on the phone. The layer is raised again, on the next turn of the loop, after a
// view is added to its window. Lasts as long as the layer. Main thread.
void keepOnTop(QWidget *layer);

} // namespace push
