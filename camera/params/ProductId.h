// The product identifiers a camera reports (Micro::GetProductID); the
// capability predicates, the head image and the transports tell the
// families apart by them.
#ifndef KELVO_PARAMS_PRODUCTID_H
#define KELVO_PARAMS_PRODUCTID_H

enum TProductId : int {
  kProductFennick = 1,
  kProductBrevan = 5,
  kProductTovi = 7,
  kProductOstrel = 8,
  kProductUSBICCD = 9,
  kProductCarrow = 12,
  kProductPellan = 13,
  kProductMirela = 14,
  kProductUSBGatrix = 15,
  kProductFalcorUltraRel1 = 17,
  kProductFalcorUltra = 18,
  kProductPellanCCD = 21,
  kProductCarrowXL = 22,
  kProductCarrowLR = 26,
};

#endif
