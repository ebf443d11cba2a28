#pragma once

#include <cstdint>

#include "LowLevel/Core/Matrix44.h"
#include "LowLevel/Core/Quaternion.h"
#include "LowLevel/Core/Space.h"
#include "LowLevel/Core/Vector3.h"

namespace Mirovia {
namespace EngineCore {

// A node of the scene hierarchy: local translation, rotation, scale and shear
// in the parent's frame, links to the parent and the children (no ownership),
// inheritance switches, and a lazily rebuilt cache of the global rotation,
// matrix, inverse and axes.
//
// Readers never need the cache: on a stale node they compute through the
// hierarchy. Only UpdateGlobalMatrix (and the matrix getters) rebuild it.
// Main thread only.
class Transform {
 public:
  enum Flag : uint32_t {
    kHasParent = 1u << 0,
    kStale = 1u << 1,
    kHasTranslation = 1u << 2,
    kHasRotation = 1u << 3,
    kHasScale = 1u << 4,
    kHasShear = 1u << 5,
    kInheritPosition = 1u << 16,
    kInheritRotation = 1u << 17,
    // Scale and shear follow the parent: the global matrix is the local one
    // times the parent's.
    kInheritScale = 1u << 18,
    kPositionFollowsParentRotation = 1u << 19,
    kPositionFollowsParentScale = 1u << 20,
    kInheritanceMask = kInheritPosition | kInheritRotation | kInheritScale | kPositionFollowsParentRotation |
                       kPositionFollowsParentScale,
  };

  Transform();
  // Leaves the parent's child list and orphans the children, so no node is
  // left pointing at this one.
  ~Transform();
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  uint32_t GetFlags() const { return mFlags; }
  // Replaces the inheritance switches (the kInheritanceMask bits).
  void SetInheritanceFlags(uint32_t flags);

  Transform* GetParent() const { return mParent; }
  Transform* GetFirstChild() const { return mFirstChild; }
  Transform* GetNextSibling() const { return mNextSibling; }

  const Vector3& GetTranslation() const { return mTranslation; }
  const Quaternion& GetRotation() const { return mRotation; }
  const Vector3& GetScale() const { return mScale; }
  const Vector3& GetShear() const { return mShear; }
  void SetScale(const Vector3& scale);
  void SetShear(const Vector3& shear);

  // Marks this node and its whole subtree stale.
  void Invalidate();
  bool IsStale() const { return (mFlags & kStale) != 0; }
  // Rebuilds the cache, stale ancestors first.
  void UpdateGlobalMatrix();
  // The cached matrices, rebuilt first when stale.
  const Matrix44& GetGlobalMatrix();
  const Matrix44& GetGlobalMatrixInverse();

  // Vector conversions in place. isPoint applies translations; the booleans
  // enable rotation, scale and shear.
  void LocalToParent(Vector3& v, bool isPoint, bool useRotation, bool useScale, bool useShear) const;
  // The inverse of LocalToParent. A zero scale component maps to 0.
  void ParentToLocal(Vector3& v, bool isPoint, bool useRotation, bool useScale, bool useShear = true) const;
  void LocalToGlobal(Vector3& v, bool isPoint, bool useRotation, bool useScale, bool useShear) const;
  void GlobalToLocal(Vector3& v, bool isPoint, bool useRotation, bool useScale, bool useShear) const;
  // Through the parent's GlobalToLocal; unchanged without a parent.
  void GlobalToParent(Vector3& v, bool isPoint, bool useRotation, bool useScale, bool useShear) const;

  // q ← q·G and q ← q·G⁻¹, G the global rotation.
  void LocalToGlobal(Quaternion& q) const;
  void GlobalToLocal(Quaternion& q) const;

  Vector3 GetGlobalTranslation() const;
  Quaternion GetGlobalRotation() const;
  Vector3 GetXAxis(Space space) const { return GetAxis(0, space); }
  Vector3 GetYAxis(Space space) const { return GetAxis(1, space); }
  Vector3 GetZAxis(Space space) const { return GetAxis(2, space); }
  float GetGlobalUniformScale() const;

  void SetTranslation(const Vector3& v, Space space);
  void Translate(const Vector3& v, Space space);
  void SetRotation(const Quaternion& q, Space space);
  // Sets the rotation in space to the spherical blend of from and to along
  // the shorter arc, factor clamped to [0, 1] (linear when the two are within
  // 1e-6); the blend is not renormalised.
  void InterpolateRotation(const Quaternion& from, const Quaternion& to, Space space, float factor);
  // Parent space: rotation·r; object space: r·rotation; global space: the
  // global rotation becomes G·r.
  void Rotate(const Quaternion& r, Space space);
  // Turns the translation about pivot (parent frame) by r given in space;
  // the rotation is kept.
  void RotateAround(const Vector3& pivot, const Quaternion& r, Space space);
  // Turns the node's −Z axis toward target with Y leaning toward up, blended
  // from the current rotation by blend (1 or more: all the way).
  void LookAt(const Vector3& target, const Vector3& up, float blend, Space space);
  // Moves the node under newParent (null: to the root), keeping its global
  // placement when keepGlobal. False, changing nothing, when newParent is the
  // node itself or one of its descendants.
  bool SetParent(Transform* newParent, bool keepGlobal);

 private:
  Vector3 GetAxis(int index, Space space) const;
  // The global position: the translation when it does not follow the parent.
  Vector3 GetGlobalPosition() const;
  bool Has(uint32_t flag) const { return (mFlags & flag) != 0; }

  uint32_t mFlags = kStale;
  Transform* mParent = nullptr;
  Transform* mFirstChild = nullptr;
  Transform* mNextSibling = nullptr;
  Vector3 mTranslation;
  Quaternion mRotation;
  Vector3 mScale = Vector3(1.0f, 1.0f, 1.0f);
  Vector3 mShear;
  Quaternion mGlobalRotation;
  Matrix44 mGlobalMatrix;
  Matrix44 mGlobalMatrixInverse;
  Vector3 mGlobalAxes[3] = {Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f)};
};

}  // namespace EngineCore
}  // namespace Mirovia
