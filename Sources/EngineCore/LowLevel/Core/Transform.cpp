/*
 * Keeps each node's local translation, rotation, scale and shear, and converts points, directions
 * and rotations between its own, its parent's and the global frame by walking parent links.
 * Setters change local values and call Invalidate, which marks the whole subtree stale.
 * UpdateGlobalMatrix rebuilds the cached global rotation, matrices and axes, refreshing stale
 * ancestors first. Converters use the cache only on fresh nodes and otherwise compose steps up the
 * chain, while SetParent and the destructor keep the intrusive child and sibling lists consistent.
 */
#include "LowLevel/Core/Transform.h"

#include <cmath>

namespace Mirovia {
namespace EngineCore {

namespace {

// Magnitudes under 1e-6 give 0 instead of a huge or infinite factor, so ParentToLocal maps a zero
// scale component to 0.
float SafeReciprocal(float value) { return std::fabs(value) < 1e-6f ? 0.0f : 1.0f / value; }

bool NearlyEqual(const Vector3& a, const Vector3& b) {
  return std::fabs(a.x - b.x) < 1e-6f && std::fabs(a.y - b.y) < 1e-6f && std::fabs(a.z - b.z) < 1e-6f;
}

Vector3 UnitAxis(int index) {
  Vector3 axis;
  axis[index] = 1.0f;
  return axis;
}

}  // namespace

Transform::Transform() = default;

Transform::~Transform() {
  SetParent(nullptr, false);
  Transform* child = mFirstChild;
  while (child) {
    Transform* next = child->mNextSibling;
    // Each child becomes a root that keeps its own subtree; Invalidate marks that subtree stale
    // because its cached matrices included this node.
    child->mParent = nullptr;
    child->mNextSibling = nullptr;
    child->mFlags &= ~kHasParent;
    child->Invalidate();
    child = next;
  }
  mFirstChild = nullptr;
}

void Transform::SetInheritanceFlags(uint32_t flags) {
  mFlags = (mFlags & ~static_cast<uint32_t>(kInheritanceMask)) | (flags & kInheritanceMask);
  Invalidate();
}

void Transform::SetScale(const Vector3& scale) {
  mScale = scale;
  mFlags |= kHasScale;
  Invalidate();
}

void Transform::SetShear(const Vector3& shear) {
  mShear = shear;
  mFlags |= kHasShear;
  Invalidate();
}

void Transform::Invalidate() {
  mFlags |= kStale;
  // Pre-order walk of the subtree through the links, without recursion.
  Transform* node = mFirstChild;
  // Example: this with children A (which has child A1) and B visits A, then A1, climbs back to A,
  // steps to B, then climbs to this and stops.
  while (node) {
    node->mFlags |= kStale;
    if (node->mFirstChild) {
      node = node->mFirstChild;
      continue;
    }
    // Climbs until a node has a next sibling, but never past this, so the siblings of this are
    // never touched.
    while (node != this && !node->mNextSibling) {
      node = node->mParent;
    }
    if (node == this) {
      break;
    }
    node = node->mNextSibling;
  }
}

void Transform::UpdateGlobalMatrix() {
  mFlags |= kStale;
  // The value bits are recomputed from the values: a scale of (1, 1.0005, 1) lies within 0.001 of
  // one and leaves kHasScale clear, so LocalToParent then skips scaling.
  mFlags &= ~static_cast<uint32_t>(kHasTranslation | kHasRotation | kHasScale | kHasShear);
  if (!mTranslation.IsZero()) {
    mFlags |= kHasTranslation;
  }
  if (!mRotation.IsIdentity()) {
    mFlags |= kHasRotation;
    // Normalized here so the stored rotation stays unit length, letting its conjugate serve as its
    // inverse.
    mRotation.Normalize();
  }
  if (std::fabs(mScale.x - 1.0f) >= 0.001f || std::fabs(mScale.y - 1.0f) >= 0.001f ||
      std::fabs(mScale.z - 1.0f) >= 0.001f) {
    mFlags |= kHasScale;
  }
  if (!mShear.IsZero()) {
    mFlags |= kHasShear;
  }

  if (!mParent) {
    mGlobalMatrix.CreateTransfo(mTranslation, mRotation, mScale, mShear);
    mGlobalMatrixInverse.CreateTransfoInv(mTranslation, mRotation, mScale, mShear);
    mGlobalRotation = mRotation;
  } else {
    // Recursion up the chain: each stale ancestor rebuilds from its own parent before this node
    // reads the parent's matrices.
    if (mParent->IsStale()) {
      mParent->UpdateGlobalMatrix();
    }
    mGlobalRotation = mRotation;
    if (Has(kInheritRotation)) {
      mParent->LocalToGlobal(mGlobalRotation);
    }
    if (Has(kInheritScale)) {
      Matrix44 local, localInverse;
      local.CreateTransfo(mTranslation, mRotation, mScale, mShear);
      localInverse.CreateTransfoInv(mTranslation, mRotation, mScale, mShear);
      // Row-vector order: the local matrix applies first, then the parent's; the inverse composes
      // the two inverses in reverse order.
      mGlobalMatrix = local * mParent->mGlobalMatrix;
      mGlobalMatrixInverse = mParent->mGlobalMatrixInverse * localInverse;
      // The product already places a position that follows the parent fully.
      if (!(Has(kInheritPosition) && Has(kPositionFollowsParentRotation) && Has(kPositionFollowsParentScale))) {
        const Vector3 position = GetGlobalTranslation();
        mGlobalMatrix.SetTranslation(position);
        // The inverse's translation is minus the inverse's linear part applied to the new
        // position, so the matrix and its inverse still cancel.
        mGlobalMatrixInverse.SetTranslation(-mGlobalMatrixInverse.TransformDirection(position));
      }
    } else {
      const Vector3 position = Has(kInheritPosition) ? GetGlobalTranslation() : mTranslation;
      mGlobalMatrix.CreateTransfo(position, mGlobalRotation, mScale, mShear);
      mGlobalMatrixInverse.CreateTransfoInv(position, mGlobalRotation, mScale, mShear);
    }
  }

  Matrix44 axes;
  axes.CreateRotation(mGlobalRotation);
  for (int i = 0; i < 3; ++i) {
    // The global axes are the rows of the global rotation's matrix; GetAxis reads them while the
    // node is fresh.
    mGlobalAxes[i] = axes.GetRow(i);
  }
  mFlags &= ~static_cast<uint32_t>(kStale);
}

const Matrix44& Transform::GetGlobalMatrix() {
  if (IsStale()) {
    UpdateGlobalMatrix();
  }
  return mGlobalMatrix;
}

const Matrix44& Transform::GetGlobalMatrixInverse() {
  if (IsStale()) {
    UpdateGlobalMatrix();
  }
  return mGlobalMatrixInverse;
}

void Transform::LocalToParent(Vector3& v, bool isPoint, bool useRotation, bool useScale, bool useShear) const {
  if (!v.IsZero()) {
    if (useScale && Has(kHasScale)) {
      v = v.Scale(mScale);
    }
    if (useShear && Has(kHasShear)) {
      // v × H, H the shear block of Matrix44::CreateTransfo.
      v.y += v.z * mShear.z;
      // y is sheared first so that x uses the new y: v = (0, 0, 1) gives y = shear.z and x =
      // shear.z·shear.x + shear.y.
      v.x += v.y * mShear.x + v.z * mShear.y;
    }
    if (useRotation && Has(kHasRotation)) {
      v = mRotation.RotateVector(v);
    }
  }
  if (isPoint && Has(kHasTranslation)) {
    v += mTranslation;
  }
}

void Transform::ParentToLocal(Vector3& v, bool isPoint, bool useRotation, bool useScale, bool useShear) const {
  if (isPoint && Has(kHasTranslation)) {
    v -= mTranslation;
  }
  if (v.IsZero()) {
    return;
  }
  if (useRotation && Has(kHasRotation)) {
    v = mRotation.InverseRotateVector(v);
  }
  if (useShear && Has(kHasShear)) {
    // Undoes the steps in reverse: x first, while y still holds its sheared value, then y.
    v.x -= v.y * mShear.x + v.z * mShear.y;
    v.y -= v.z * mShear.z;
  }
  if (useScale && Has(kHasScale)) {
    v = v.Scale(Vector3(SafeReciprocal(mScale.x), SafeReciprocal(mScale.y), SafeReciprocal(mScale.z)));
  }
}

Vector3 Transform::GetGlobalPosition() const {
  if (!mParent) {
    return mTranslation;
  }
  if (IsStale()) {
    return GetGlobalTranslation();
  }
  // The cached translation is divided by the homogeneous w; a w under 1e-6 yields the zero vector.
  const float w = mGlobalMatrix.m[3][3];
  if (std::fabs(w) < 1e-6f) {
    return Vector3();
  }
  return mGlobalMatrix.GetTranslation() * (1.0f / w);
}

void Transform::LocalToGlobal(Vector3& v, bool isPoint, bool useRotation, bool useScale, bool useShear) const {
  // The cached matrix holds the full transform, so it serves only when all three parts are wanted
  // and the node is fresh.
  if (useRotation && useScale && useShear && !IsStale()) {
    v = isPoint ? mGlobalMatrix.TransformAffinePoint(v) : mGlobalMatrix.TransformDirection(v);
    return;
  }
  LocalToParent(v, isPoint, useRotation, useScale, useShear);
  if (!mParent) {
    return;
  }
  // Keep the offset from the node's origin, carry it through the parent as a
  // direction and put it back at the node's global position.
  if (isPoint && Has(kHasTranslation)) {
    v -= mTranslation;
  }
  const bool inheritScale = Has(kInheritScale);
  if (Has(kInheritRotation) || inheritScale) {
    // The offset passes through the parent as a direction, with scale and shear only when this
    // node inherits scale.
    mParent->LocalToGlobal(v, false, useRotation, useScale && inheritScale, useShear && inheritScale);
  }
  if (isPoint) {
    v += GetGlobalPosition();
  }
}

void Transform::GlobalToLocal(Vector3& v, bool isPoint, bool useRotation, bool useScale, bool useShear) const {
  if (mParent) {
    if (isPoint) {
      v -= GetGlobalPosition();
    }
    const bool inheritScale = Has(kInheritScale);
    if (Has(kInheritRotation) || inheritScale) {
      // Mirrors LocalToGlobal: removes the global position, undoes the parent's linear part,
      // restores the local translation, then inverts this node's own part.
      mParent->GlobalToLocal(v, false, useRotation, useScale && inheritScale, useShear && inheritScale);
    }
    if (isPoint && Has(kHasTranslation)) {
      v += mTranslation;
    }
  }
  ParentToLocal(v, isPoint, useRotation, useScale, useShear);
}

void Transform::GlobalToParent(Vector3& v, bool isPoint, bool useRotation, bool useScale, bool useShear) const {
  if (mParent) {
    mParent->GlobalToLocal(v, isPoint, useRotation, useScale, useShear);
  }
}

void Transform::LocalToGlobal(Quaternion& q) const {
  const Transform* node = this;
  while (node) {
    if (!node->IsStale()) {
      // A fresh node's cached global rotation already holds every rotation above it, so the walk
      // stops there.
      q = q * node->mGlobalRotation;
      return;
    }
    if (node->Has(kHasRotation)) {
      q = q * node->mRotation;
    }
    // The walk also stops at a node that does not inherit rotation, since its ancestors do not
    // turn it.
    if (!(node->mParent && node->Has(kInheritRotation))) {
      return;
    }
    node = node->mParent;
  }
}

void Transform::GlobalToLocal(Quaternion& q) const {
  if (mParent && Has(kInheritRotation)) {
    mParent->GlobalToLocal(q);
  }
  if (Has(kHasRotation)) {
    // The recursion undoes the ancestors first; the conjugate serves as the inverse of the unit
    // rotation.
    q = q * mRotation.GetConjugate();
  }
}

Vector3 Transform::GetGlobalTranslation() const {
  Vector3 position = mTranslation;
  if (mParent && Has(kInheritPosition)) {
    // Shear always applies; rotation and scale apply only when the matching PositionFollowsParent
    // switches are set.
    mParent->LocalToGlobal(position, true, Has(kPositionFollowsParentRotation), Has(kPositionFollowsParentScale),
                           true);
  }
  return position;
}

Quaternion Transform::GetGlobalRotation() const {
  Quaternion rotation = mRotation;
  if (mParent && Has(kInheritRotation)) {
    mParent->LocalToGlobal(rotation);
  }
  return rotation;
}

Vector3 Transform::GetAxis(int index, Space space) const {
  if (space == kSpaceGlobal) {
    if (!IsStale()) {
      return mGlobalAxes[index];
    }
    if (mParent) {
      Vector3 axis = UnitAxis(index);
      LocalToGlobal(axis, false, true, false, true);
      return axis;
    }
    space = kSpaceParent;
  }
  if (space == kSpaceParent && Has(kHasRotation)) {
    Matrix44 rotation;
    rotation.CreateRotation(mRotation);
    return rotation.GetRow(index);
  }
  return UnitAxis(index);
}

float Transform::GetGlobalUniformScale() const {
  // The mean of the three components, so (1, 2, 3) gives 2, then multiplied by the parent's value
  // when scale is inherited.
  float scale = (mScale.x + mScale.y + mScale.z) / 3.0f;
  if (mParent && Has(kInheritScale)) {
    scale *= mParent->GetGlobalUniformScale();
  }
  return scale;
}

void Transform::SetTranslation(const Vector3& v, Space space) {
  if (space == kSpaceObject) {
    // In object space v is an offset along the node's rotated axes, added to the translation
    // instead of replacing it.
    mTranslation += mRotation.RotateVector(v);
  } else {
    mTranslation = v;
    if (space == kSpaceGlobal && mParent && Has(kInheritPosition)) {
      // The inverse of the way GetGlobalTranslation reads it.
      mParent->GlobalToLocal(mTranslation, true, Has(kPositionFollowsParentRotation),
                             Has(kPositionFollowsParentScale), true);
    }
  }
  mFlags |= kHasTranslation;
  Invalidate();
}

void Transform::Translate(const Vector3& v, Space space) {
  Vector3 offset = v;
  if (space == kSpaceObject) {
    offset = mRotation.RotateVector(v);
  } else if (space == kSpaceGlobal && mParent && Has(kInheritPosition)) {
    // The offset is converted as a direction, so the parent's position is not subtracted from it.
    mParent->GlobalToLocal(offset, false, Has(kPositionFollowsParentRotation), Has(kPositionFollowsParentScale),
                           true);
  }
  mTranslation += offset;
  mFlags |= kHasTranslation;
  Invalidate();
}

void Transform::SetRotation(const Quaternion& q, Space space) {
  if (space == kSpaceObject) {
    Rotate(q, kSpaceObject);
    return;
  }
  mRotation = q;
  if (space == kSpaceGlobal && mParent && Has(kInheritRotation)) {
    mParent->GlobalToLocal(mRotation);
  }
  mFlags |= kHasRotation;
  Invalidate();
}

void Transform::InterpolateRotation(const Quaternion& from, const Quaternion& to, Space space, float factor) {
  const float t = factor < 0.0f ? 0.0f : (factor > 1.0f ? 1.0f : factor);
  SetRotation(Quaternion::Interpolate(from, to, t), space);
}

void Transform::Rotate(const Quaternion& r, Space space) {
  if (space == kSpaceObject) {
    mRotation = r * mRotation;
  } else if (space == kSpaceGlobal && mParent && Has(kInheritRotation)) {
    // The global rotation G = rotation·P must become G·r, so the local
    // rotation takes P·r·P⁻¹ on its right.
    Quaternion conjugated;
    mParent->LocalToGlobal(conjugated);
    conjugated = conjugated * r;
    mParent->GlobalToLocal(conjugated);
    mRotation = mRotation * conjugated;
  } else {
    mRotation = mRotation * r;
  }
  mFlags |= kHasRotation;
  Invalidate();
}

void Transform::RotateAround(const Vector3& pivot, const Quaternion& r, Space space) {
  // The offset lives in the parent's frame: bring r there.
  Quaternion inParent = r;
  if (space == kSpaceObject) {
    inParent = mRotation.GetConjugate() * r * mRotation;
  } else if (space == kSpaceGlobal && mParent) {
    Quaternion parentRotation;
    mParent->LocalToGlobal(parentRotation);
    inParent = parentRotation * r * parentRotation.GetConjugate();
  }
  // Only the offset from the pivot turns: translation (1, 0, 0) about pivot (0, 0, 0) by 180°
  // about Z becomes (−1, 0, 0).
  SetTranslation(pivot + inParent.RotateVector(mTranslation - pivot), kSpaceParent);
}

void Transform::LookAt(const Vector3& target, const Vector3& up, float blend, Space space) {
  const Vector3 position = GetGlobalPosition();
  Vector3 globalTarget = target;
  Vector3 globalUp = up;
  if (space == kSpaceParent && mParent) {
    // The target is converted as a point with every part; up is converted as a direction without
    // scale, since only its direction matters.
    mParent->LocalToGlobal(globalTarget, true, true, true, true);
    mParent->LocalToGlobal(globalUp, false, true, false, true);
  } else if (space == kSpaceObject) {
    LocalToGlobal(globalTarget, true, true, true, true);
    LocalToGlobal(globalUp, false, true, false, true);
  }
  // A target at the node's own position, a zero up or a negative blend leaves the rotation
  // unchanged.
  if (globalTarget == position || globalUp.IsZero() || blend < 0.0f) {
    return;
  }
  const Vector3 forward = (globalTarget - position).GetNormalized();
  if (forward.IsZero()) {
    // Too close to give a direction.
    return;
  }
  Vector3 upward = globalUp.GetNormalized();
  Vector3 side = forward.Cross(upward).GetNormalized();
  if (NearlyEqual(forward, upward) || NearlyEqual(forward, -upward) || side.IsZero()) {
    // The up hint gives no lean: lean on the global X axis, or on Y when X
    // itself runs along the view.
    upward = GetXAxis(kSpaceGlobal).Cross(forward).GetNormalized();
    side = forward.Cross(upward).GetNormalized();
    if (side.IsZero()) {
      upward = GetYAxis(kSpaceGlobal).Cross(forward).GetNormalized();
      side = forward.Cross(upward).GetNormalized();
    }
  }
  // Recomputed from side and forward so the three axes are orthogonal even when up was not
  // perpendicular to the view.
  const Vector3 leaningUp = side.Cross(forward).GetNormalized();
  Quaternion wanted;
  // With −forward as the Z axis, the node's −Z faces the target.
  wanted.SetFromAxes(side, leaningUp, -forward);
  const Quaternion result = blend >= 1.0f ? wanted : Quaternion::Interpolate(GetGlobalRotation(), wanted, blend);
  SetRotation(result, kSpaceGlobal);
}

bool Transform::SetParent(Transform* newParent, bool keepGlobal) {
  if (newParent == mParent) {
    return true;
  }
  // Walks up from newParent; meeting this node means newParent lies in its own subtree, which
  // would form a cycle.
  for (const Transform* node = newParent; node; node = node->mParent) {
    if (node == this) {
      return false;
    }
  }

  if (keepGlobal) {
    const bool wasStale = IsStale();
    if (wasStale) {
      UpdateGlobalMatrix();
    }
    // Only a node with a parent decomposes its global matrix into local values, since a root's
    // local values are already global; if Decompose fails, the old values stay.
    if (mParent) {
      Vector3 translation, scale, shear;
      Quaternion rotation;
      if (mGlobalMatrix.Decompose(translation, rotation, scale, shear)) {
        mTranslation = translation;
        mRotation = rotation;
        mScale = scale;
        mShear = shear;
      }
    }
    if (newParent) {
      if (Has(kInheritPosition)) {
        newParent->GlobalToLocal(mTranslation, true, Has(kPositionFollowsParentRotation),
                                 Has(kPositionFollowsParentScale), true);
      }
      if (Has(kInheritRotation)) {
        newParent->GlobalToLocal(mRotation);
      }
      if (Has(kInheritScale)) {
        // Scale and shear are converted as directions with only the scale step, removing the new
        // parent's accumulated scale.
        newParent->GlobalToLocal(mScale, false, false, true, false);
        newParent->GlobalToLocal(mShear, false, false, true, false);
      }
    }
    if (mParent && wasStale) {
      Transform* root = mParent;
      while (root->mParent) {
        root = root->mParent;
      }
      // Marks the whole old tree stale again after the rebuild above cleared the stale bits on
      // this node's ancestors.
      root->Invalidate();
    }
    // Raise the value bits of whatever the conversions produced.
    mFlags |= kHasTranslation | kHasRotation | kHasScale | kHasShear;
  }

  if (mParent) {
    // Walks the links by address so the matching slot, either the head or a sibling's
    // mNextSibling, can be overwritten in place; if the node is not found, the list is left
    // untouched.
    Transform** link = &mParent->mFirstChild;
    while (*link && *link != this) {
      link = &(*link)->mNextSibling;
    }
    if (*link) {
      *link = mNextSibling;
    }
  }
  mNextSibling = nullptr;
  mParent = newParent;
  if (newParent) {
    mNextSibling = newParent->mFirstChild;
    newParent->mFirstChild = this;
    mFlags |= kHasParent;
  } else {
    mFlags &= ~static_cast<uint32_t>(kHasParent);
  }
  Invalidate();
  return true;
}

}  // namespace EngineCore
}  // namespace Mirovia
