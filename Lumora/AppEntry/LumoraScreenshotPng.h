#pragma once

class QImage;
class QString;

// Writes an opaque picture (a window's grab) as a PNG file made for speed: every row with the
// same cheap filter, deflated at the quickest level by two threads, a band of rows at a time.
// The pixels are what any PNG writer keeps. Other pictures (with alpha, a colour space or
// texts) go through Qt's writer. False when the file cannot be written. Any thread.
bool writeLumoraScreenshotPng(const QImage &image, const QString &path);
