/*
 * Sets the extraction defaults: reading-order layout, no margins, nothing discarded, pitch and
 * line spacing measured from the page, and only the splitting of large characters switched on.
 */
#include "text/TextOutputControl.h"

TextOutputControl::TextOutputControl()
    : mode(layoutReadingOrder),
      fixedPitch(0),
      fixedLineSpacing(0),
      underlinesAndLinks(false),
      clipText(false),
      discardDiagonalText(false),
      discardNonUprightText(false),
      discardInvisibleText(false),
      discardClippedText(false),
      splitNonUprightWords(false),
      splitOverlappingText(false),
      splitLargeChars(true),
      writeBOM(false),
      pageMarginLeft(0),
      pageMarginRight(0),
      pageMarginTop(0),
      pageMarginBottom(0) {}
