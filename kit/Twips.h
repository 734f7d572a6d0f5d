#pragma once

class QWidget;

// Layout sizes are kept in twips (1440 to the inch), converted with the logical resolution of
// `on`, or of the primary screen when there is no widget yet.
int twipsToPixelsX(int twips, const QWidget *on = nullptr);
int twipsToPixelsY(int twips, const QWidget *on = nullptr);
int pixelsToTwipsX(int pixels, const QWidget *on = nullptr);
int pixelsToTwipsY(int pixels, const QWidget *on = nullptr);
