// TfAudKey: the key to the audiogram symbols, drawn by the chart's own symbol
// routines so that it cannot disagree with the chart.
#pragma once

#include "display/chart_canvas.h"

#include <QLabel>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

class QFrame;

// The key picture: a heading row and seven rows of label and symbols.
inline constexpr int kKeyPictureWidth = 158;
inline constexpr int kKeyPictureHeight = 207;
void DrawKeyPicture(TChartCanvas &canvas);
// Each row of the key in words: its meaning and the right and left shapes.
QStringList KeyInWords();
// The picture on white at the given pixel density.
QPixmap KeyPicture(qreal devicePixelRatio);

// A picture that can be dragged out as an image.
class TKeyImage : public QLabel
{
    Q_OBJECT

public:
    explicit TKeyImage(QWidget *parent = nullptr) : QLabel(parent) {}

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPoint m_pressedAt;
    bool m_pressed = false;
};

class TfAudKey : public QWidget
{
    Q_OBJECT

public:
    // A window of its own, owned by `owner`, released when closed.
    explicit TfAudKey(QWidget *owner);

    QFrame *Panel1 = nullptr;
    TKeyImage *Image1 = nullptr;
};
