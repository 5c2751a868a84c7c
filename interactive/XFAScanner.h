// Reads the XML packets of an XFA form and records, for every field of the
// template, its binding name, full name, current value and the formatting
// the field appearances need (alignment, picture clause, barcode settings).
#ifndef VARN_XFASCANNER_H
#define VARN_XFASCANNER_H

#include "pdf/Object.h"

class GHash;
class GString;
class ZxElement;
class ZxAttr;
class XFADatasetsIndex;

//------------------------------------------------------------------------

enum XFAFieldLayoutHAlign { hAlignLeft, hAlignCenter, hAlignRight };

enum XFAFieldLayoutVAlign { vAlignTop, vAlignMiddle, vAlignBottom };

class XFAFieldLayoutInfo {
  public:
    XFAFieldLayoutInfo(XFAFieldLayoutHAlign hAlignA, XFAFieldLayoutVAlign vAlignA)
        : hAlign(hAlignA), vAlign(vAlignA) {}

    XFAFieldLayoutHAlign getHAlign() { return hAlign; }
    XFAFieldLayoutVAlign getVAlign() { return vAlign; }

  private:
    XFAFieldLayoutHAlign hAlign;
    XFAFieldLayoutVAlign vAlign;
};

//------------------------------------------------------------------------

enum XFAFieldPictureSubtype { pictureDateTime, pictureNumeric, pictureText };

class XFAFieldPictureInfo {
  public:
    // Takes over formatA.
    XFAFieldPictureInfo(XFAFieldPictureSubtype subtypeA, GString *formatA);
    ~XFAFieldPictureInfo();

    XFAFieldPictureInfo(const XFAFieldPictureInfo &) = delete;
    XFAFieldPictureInfo &operator=(const XFAFieldPictureInfo &) = delete;

    XFAFieldPictureSubtype getSubtype() { return subtype; }
    // The picture clause text.
    GString *getFormat() { return format; }

  private:
    XFAFieldPictureSubtype subtype;
    GString *format;
};

//------------------------------------------------------------------------

class XFAFieldBarcodeInfo {
  public:
    // Takes over the strings.
    XFAFieldBarcodeInfo(GString *barcodeTypeA, double wideNarrowRatioA, double moduleWidthA,
                        double moduleHeightA, int dataLengthA, int errorCorrectionLevelA,
                        GString *textLocationA);
    ~XFAFieldBarcodeInfo();

    XFAFieldBarcodeInfo(const XFAFieldBarcodeInfo &) = delete;
    XFAFieldBarcodeInfo &operator=(const XFAFieldBarcodeInfo &) = delete;

    GString *getBarcodeType() { return barcodeType; }
    double getWideNarrowRatio() { return wideNarrowRatio; }
    // Module sizes in points.
    double getModuleWidth() { return moduleWidth; }
    double getModuleHeight() { return moduleHeight; }
    int getDataLength() { return dataLength; }
    int getErrorCorrectionLevel() { return errorCorrectionLevel; }
    GString *getTextLocation() { return textLocation; }

  private:
    GString *barcodeType;
    double wideNarrowRatio;
    double moduleWidth;
    double moduleHeight;
    int dataLength;
    int errorCorrectionLevel;
    GString *textLocation;
};

//------------------------------------------------------------------------

class XFAField {
  public:
    // Takes over the strings and the records (any of which but the names may
    // be null).
    XFAField(GString *nameA, GString *fullNameA, GString *valueA, XFAFieldLayoutInfo *layoutInfoA,
             XFAFieldPictureInfo *pictureInfoA, XFAFieldBarcodeInfo *barcodeInfoA);
    ~XFAField();

    XFAField(const XFAField &) = delete;
    XFAField &operator=(const XFAField &) = delete;

    // The binding name, which the data packet is searched with.
    GString *getName() { return name; }
    // The name AcroForm fields are matched against.
    GString *getFullName() { return fullName; }
    // Null when neither the data, the form packet nor the template give one.
    GString *getValue() { return value; }
    XFAFieldLayoutInfo *getLayoutInfo() { return layoutInfo; }
    XFAFieldPictureInfo *getPictureInfo() { return pictureInfo; }
    XFAFieldBarcodeInfo *getBarcodeInfo() { return barcodeInfo; }

  private:
    GString *name;
    GString *fullName;
    GString *value;
    XFAFieldLayoutInfo *layoutInfo;
    XFAFieldPictureInfo *pictureInfo;
    XFAFieldBarcodeInfo *barcodeInfo;
};

//------------------------------------------------------------------------

class XFAScanner {
  public:
    // Scans the AcroForm dictionary's XFA entry (a stream, or an array of
    // name/stream pairs); null when the packets cannot be read or parsed.
    // The caller deletes the scanner.
    static XFAScanner *load(Object *xfaObj);

    virtual ~XFAScanner();

    XFAScanner(const XFAScanner &) = delete;
    XFAScanner &operator=(const XFAScanner &) = delete;

    // The field recorded under that full name, or null; borrowed.
    XFAField *findField(GString *fieldName);

    // A measurement such as "2cm", "10mm", "12pt" or "0.5in" in points;
    // a number without a known unit is taken in inches.
    static double getMeasurement(GString *s);

  private:
    XFAScanner();

    static GString *readXFAStreams(Object *xfaObj);
    static GHash *scanFormValues(ZxElement *xmlRoot);
    static void scanFormNode(ZxElement *elem, GString *fullName, GHash *formValues, int depth);
    void scanNode(ZxElement *elem, GString *parentName, GString *parentFullName, GHash *nameIdx,
                  GHash *fullNameIdx, GString *exclGroupName, ZxElement *dataElem,
                  GHash *formValues, int depth);
    void scanField(ZxElement *elem, GString *name, GString *fullName, GString *exclGroupName,
                   ZxElement *dataElem, GHash *formValues);
    static GString *getNodeName(ZxElement *elem);
    static GString *getNodeFullName(ZxElement *elem);
    static bool nodeIsBindGlobal(ZxElement *elem);
    static bool nodeIsBindNone(ZxElement *elem);
    GString *getFieldValue(ZxElement *elem, GString *name, GString *fullName,
                           GString *exclGroupName, ZxElement *dataElem, GHash *formValues);
    GString *getDatasetsValue(const char *partName, ZxElement *elem);
    static XFAFieldLayoutInfo *getFieldLayoutInfo(ZxElement *elem);
    static XFAFieldPictureInfo *getFieldPictureInfo(ZxElement *elem);
    static XFAFieldBarcodeInfo *getFieldBarcodeInfo(ZxElement *elem);
    static double getMeasurement(ZxAttr *attr, double defaultVal);

    // Full name -> XFAField, keyed by the field's own fullName string.
    GHash *fields;

    // Only while load() scans.
    XFADatasetsIndex *datasetsIndex;
    // The bytes of names and values recorded so far.
    long long recordedBytes;
    long long maxRecordedBytes;
};

#endif
