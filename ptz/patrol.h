// Patrol tours of a PTZ camera (tables patrol and patrolPresetData).
#ifndef EKVANE_PTZ_PATROL_H
#define EKVANE_PTZ_PATROL_H

// Deletes the camera's patrols together with their stops, in one
// transaction. 0; -1 when the statement fails; -2 for a negative camera id.
int PatrolDeleteAll(int camId);

#endif
