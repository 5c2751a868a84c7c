// The predictor settings of a decoding filter (Flate, LZW), kept so that a
// copy of the filter gets the same predictor as the original.
#ifndef VARN_PREDICTORPARAMS_H
#define VARN_PREDICTORPARAMS_H

#include "pdf/StreamPredictor.h"

struct PredictorParams {
    int predictor;  // 1: none
    int columns;
    int colors;
    int bits;

    // The settings pred was made with; none for null.
    static PredictorParams of(StreamPredictor *pred) {
        if (!pred) {
            return {1, 0, 0, 0};
        }
        return {pred->getPredictor(), pred->getWidth(), pred->getNComps(), pred->getNBits()};
    }

    // The predictor that reads str's raw bytes, or null for none and for
    // settings the predictor refuses (the data is then passed on as it is).
    StreamPredictor *make(Stream *str) const {
        if (predictor == 1) {
            return nullptr;
        }
        StreamPredictor *pred = new StreamPredictor(str, predictor, columns, colors, bits);
        if (!pred->isOk()) {
            delete pred;
            return nullptr;
        }
        return pred;
    }
};

#endif
