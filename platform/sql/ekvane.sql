-- The recorder's database "ekvane". This file makes it on an empty database and
-- brings one made by any earlier form of this file up to date, keeping every
-- row; run again, it changes nothing:
--
--   psql -X -q -v ON_ERROR_STOP=1 -d ekvane -f ekvane.sql
--
-- All of it is one transaction: a step that fails leaves the database as it
-- was. Table ekschema records the form a database has; one made before that
-- record is told by what it holds. Each step brings one form to the next, so
-- a change to the schema is a new step at the end, never an edit of a step.
--
-- Statements of the library name tables and columns unquoted, some in mixed
-- case (patrolPresetData, camId, emapItem), so every name here is lower case.
-- Texts are of kind text: the record classes cut their texts to the column
-- limits themselves, and no limit here may refuse what they write. Ids that
-- the library reads back after an insert (INSERT ... RETURNING id) are serial.
-- Times and sizes are bigint so that they pass 2038 and 2 GiB.

\set ON_ERROR_STOP on
BEGIN;
SET LOCAL client_min_messages = warning;

-- Two runs that meet take turns; the second finds the work done.
SELECT pg_advisory_xact_lock(1163282245) AS ekschema_lock \gset

CREATE TABLE IF NOT EXISTS ekschema (
    version integer NOT NULL
);
-- 1: the first form; 2: motion windows get their order; 3: listings by
-- start time get indexes; 4: filters with few matches get indexes.
INSERT INTO ekschema (version)
SELECT CASE
           WHEN to_regclass('event_start') IS NOT NULL THEN 3
           WHEN EXISTS (SELECT FROM pg_attribute
                        WHERE attrelid = to_regclass('motion') AND attname = 'id'
                          AND NOT attisdropped) THEN 2
           WHEN to_regclass('camera') IS NOT NULL THEN 1
           ELSE 0
       END
WHERE NOT EXISTS (SELECT FROM ekschema);

-- Step 1: every table.
SELECT version < 1 AS ekschema_step FROM ekschema \gset
\if :ekschema_step
-- Camera records: the cameras, their motion windows.
-- The row with id 0 is the scratch row; listings skip it, so no check on id.
CREATE TABLE camera (
    id                   serial PRIMARY KEY,
    enabled              boolean DEFAULT true,
    name                 text DEFAULT '',
    type                 integer DEFAULT 1,
    vendor               text DEFAULT '',
    model                text DEFAULT '',
    hostname             text DEFAULT '',
    port                 integer DEFAULT 0,
    stmout_port          integer DEFAULT 0,
    media_port           integer DEFAULT 0,
    path                 text DEFAULT '',
    live_media_port      integer DEFAULT 0,
    live_path            text DEFAULT '',
    rec_time             integer DEFAULT 60,
    username             text DEFAULT '',
    password             text DEFAULT '',
    fps_2                integer DEFAULT 0,
    image_width          integer DEFAULT 0,
    image_height         integer DEFAULT 0,
    enable_audio         boolean DEFAULT false,
    recording_path       text DEFAULT '',
    recording_prefix     text DEFAULT '',
    recording_capacity   integer DEFAULT 0,
    recording_days       integer DEFAULT 0,
    enable_capacity      boolean DEFAULT false,
    enable_days          boolean DEFAULT false,
    motion_sensitivity   integer DEFAULT 99,
    motion_threshold     integer DEFAULT 50,
    enable_motionlog     boolean DEFAULT false,
    schedule             text DEFAULT '',
    resolution           text DEFAULT '',
    quality              text DEFAULT '',
    video_type           integer DEFAULT 0,
    audio_format         integer DEFAULT 0,
    streaming_type       integer DEFAULT 0,
    enable_camera_motion boolean DEFAULT false,
    enable_io_log        boolean DEFAULT false,
    liveview_all         boolean DEFAULT true,
    live_quality         text DEFAULT '',
    live_resolution      text DEFAULT '',
    live_fps             integer DEFAULT 0,
    channel              text DEFAULT '',
    liveview_mode        integer DEFAULT 0,
    pre_rec_time         integer DEFAULT 5,
    post_rec_time        integer DEFAULT 5,
    exporting            integer DEFAULT 0,
    enable_manual_rec    boolean DEFAULT false
);

-- The windows of each camera; step 2 gives them their order.
CREATE TABLE motion (
    camera_id integer,
    name      text DEFAULT '',
    top       integer DEFAULT 0,
    bottom    integer DEFAULT 0,
    m_left    integer DEFAULT 0,
    m_right   integer DEFAULT 0
);
CREATE INDEX motion_camera_id ON motion (camera_id);

-- Recorder services: one status row per camera, written by its recording daemon.
CREATE TABLE camerastatus (
    cameraid   integer PRIMARY KEY,
    pid        integer DEFAULT 0,
    status     integer DEFAULT 0,
    updatetime bigint DEFAULT 0
);

-- Recorded events, mounted archives and export tasks. A mounted archive N
-- brings copies camera_N and event_N made from camera and event.
CREATE TABLE event (
    id           serial PRIMARY KEY,
    camera_id    integer DEFAULT 0,
    video_width  integer DEFAULT 0,
    video_height integer DEFAULT 0,
    start_time   bigint DEFAULT 0,
    stop_time    bigint DEFAULT 0,
    framecount   integer DEFAULT 0,
    cause        integer DEFAULT 0,
    archived     boolean DEFAULT false,
    path         text DEFAULT '',
    filesize     bigint DEFAULT 0,
    video_type   integer DEFAULT 0,
    recording    boolean DEFAULT false,
    audfmt       text DEFAULT ''
);
CREATE INDEX event_camera_stop ON event (camera_id, stop_time);

CREATE TABLE eventmount (
    id         serial PRIMARY KEY,
    name       text DEFAULT '',
    expid      text DEFAULT '',
    camlist    text DEFAULT '',
    srcdir     text DEFAULT '',
    start_time bigint DEFAULT 0,
    stop_time  bigint DEFAULT 0,
    enable     boolean DEFAULT false,
    version    integer DEFAULT 0
);

CREATE TABLE eventexport (
    id             serial PRIMARY KEY,
    name           text DEFAULT '',
    expid          text DEFAULT '',
    camlistid      text DEFAULT '',
    dstdir         text DEFAULT '',
    start_time     bigint DEFAULT 0,
    stop_time      bigint DEFAULT 0,
    export_time    bigint DEFAULT 0,
    total_size     bigint DEFAULT 0,
    total_count    integer DEFAULT 0,
    exported_count integer DEFAULT 0,
    status         integer DEFAULT 1
);

-- Notifications: mail and SMS settings (one row each, rewritten by delete and
-- insert), the filter (one row), SMS providers.
CREATE TABLE notification (
    type         integer DEFAULT 0,
    server       text DEFAULT '',
    port         integer DEFAULT 0,
    needauth     boolean DEFAULT false,
    username     text DEFAULT '',
    password     text DEFAULT '',
    needssl      boolean DEFAULT false,
    sendtestmail boolean DEFAULT false,
    email        text DEFAULT '',
    email2       text DEFAULT ''
);

CREATE TABLE notificationsms (
    type         integer DEFAULT 0,
    server       text DEFAULT '',
    username     text DEFAULT '',
    password     text DEFAULT '',
    phone1code   text DEFAULT '',
    phone1num    text DEFAULT '',
    phone2code   text DEFAULT '',
    phone2num    text DEFAULT '',
    needinterval boolean DEFAULT false,
    interval     integer DEFAULT 0
);

-- Each switch: bit 1 mail, bit 2 SMS.
CREATE TABLE notificationfilter (
    addcamera            integer DEFAULT 0,
    deletecamera         integer DEFAULT 0,
    connectionlost       integer DEFAULT 0,
    connectionresume     integer DEFAULT 0,
    recordingfailed      integer DEFAULT 0,
    motiondetected       integer DEFAULT 0,
    alarmtriggered       integer DEFAULT 0,
    motionalarmtriggered integer DEFAULT 0,
    rotationlimitreached integer DEFAULT 0
);

CREATE TABLE smsprovider (
    id       serial PRIMARY KEY,
    name     text DEFAULT '',
    port     integer DEFAULT 0,
    fullurl  text DEFAULT '',
    template text DEFAULT '',
    sepchar  text DEFAULT '',
    needssl  boolean DEFAULT false
);

-- PTZ: presets, patrol tours with their own copies of the presets they
-- visit, guards with their weekly slots.
CREATE TABLE preset (
    id       serial PRIMARY KEY,
    camid    integer DEFAULT 0,
    position integer DEFAULT 0,
    name     text DEFAULT ''
);
CREATE INDEX preset_camid ON preset (camid, position);

CREATE TABLE patrol (
    id       serial PRIMARY KEY,
    camid    integer DEFAULT 0,
    name     text DEFAULT '',
    staytime integer DEFAULT 0
);

CREATE TABLE patrolpresetdata (
    id       serial PRIMARY KEY,
    camid    integer DEFAULT 0,
    patrolid integer DEFAULT 0,
    position integer DEFAULT 0,
    name     text DEFAULT '',
    sequence integer DEFAULT 0
);
CREATE INDEX patrolpresetdata_patrolid ON patrolpresetdata (patrolid);

CREATE TABLE guard (
    camid    integer,
    cycle    integer DEFAULT 1,
    interval integer DEFAULT 0
);

CREATE TABLE guardschedule (
    id       serial PRIMARY KEY,
    camid    integer DEFAULT 0,
    day      integer DEFAULT 0,
    halfhour integer DEFAULT 0,
    type     integer DEFAULT 0,
    patrolid integer DEFAULT 0
);
CREATE INDEX guardschedule_camid ON guardschedule (camid);

-- Live-view layouts and their cells, e-maps and their items, decoder appliances.
CREATE TABLE layout (
    id        serial PRIMARY KEY,
    name      text DEFAULT '',
    emapid    integer DEFAULT -1,
    type      integer DEFAULT 0,
    interval  integer DEFAULT 0,
    isdefault boolean DEFAULT false
);

-- A cell is addressed by (layoutid, location); its id is never read.
CREATE TABLE layoutcamera (
    id         serial PRIMARY KEY,
    layoutid   integer DEFAULT 0,
    location   integer DEFAULT 0,
    nqid       integer DEFAULT 0,
    cameraid   integer DEFAULT 0,
    nqname     text DEFAULT '',
    cameraname text DEFAULT ''
);
CREATE INDEX layoutcamera_layoutid ON layoutcamera (layoutid, location);

CREATE TABLE emap (
    id       serial PRIMARY KEY,
    name     text DEFAULT '',
    filename text DEFAULT '',
    imgw     integer DEFAULT 0,
    imgh     integer DEFAULT 0
);

CREATE TABLE emapitem (
    id        serial PRIMARY KEY,
    emapid    integer DEFAULT 0,
    type      integer DEFAULT 0,
    refid     integer DEFAULT 0,
    refname   text DEFAULT '',
    nqid      integer DEFAULT 0,
    xpos      integer DEFAULT 0,
    ypos      integer DEFAULT 0,
    direction integer DEFAULT 0
);
CREATE INDEX emapitem_emapid ON emapitem (emapid);

CREATE TABLE pelqua (
    id           serial PRIMARY KEY,
    enabled      boolean DEFAULT false,
    dhcp         boolean DEFAULT false,
    ip           text DEFAULT '',
    mask         text DEFAULT '',
    gateway      text DEFAULT '',
    name         text DEFAULT '',
    mac_addr     text DEFAULT '',
    version      text DEFAULT '',
    channel_list text DEFAULT '0,0,0,0,0,0',
    layout       integer DEFAULT 6
);

-- Accounts, camera deny lists per user and recorder, general settings (one
-- row), remote recorders.
CREATE TABLE account (
    id        serial PRIMARY KEY,
    uid       integer DEFAULT 0,
    name      text DEFAULT '',
    privilege integer DEFAULT 1
);

-- One row per (uid, nqid) as the library writes them; no unique constraint,
-- since the library itself copes with a second row of a pair.
CREATE TABLE privilege (
    id        serial PRIMARY KEY,
    nqid      integer DEFAULT 0,
    uid       integer DEFAULT 0,
    inacamids text DEFAULT ''
);

CREATE TABLE ekgeneric (
    central_enable boolean DEFAULT false,
    central_mode   integer DEFAULT 0,
    central_key    text DEFAULT ''
);

CREATE TABLE slavenq (
    id     serial PRIMARY KEY,
    name   text DEFAULT '',
    ip     text DEFAULT '',
    port   integer DEFAULT 80,
    key    text DEFAULT '',
    enable boolean DEFAULT false
);

UPDATE ekschema SET version = 1;
\endif

-- Step 2: id only keeps the windows of a camera in the order they were
-- written. The rows get their ids in the order the table holds them, the order
-- in which a reader without the column saw them. A window of no camera is
-- read by nobody and goes.
SELECT version < 2 AS ekschema_step FROM ekschema \gset
\if :ekschema_step
DELETE FROM motion WHERE camera_id IS NULL;
ALTER TABLE motion
    ADD COLUMN id serial PRIMARY KEY,
    ALTER COLUMN camera_id SET NOT NULL;
UPDATE ekschema SET version = 2;
\endif

-- Step 3: listings page through the events newest first, of all cameras or
-- of one.
SELECT version < 3 AS ekschema_step FROM ekschema \gset
\if :ekschema_step
CREATE INDEX event_start ON event (start_time);
CREATE INDEX event_camera_start ON event (camera_id, start_time);
UPDATE ekschema SET version = 3;
\endif

-- Step 4: filters that match few of many events are read from an index, not
-- by walking every row: locked events, a cause, a from bound past the newest
-- event. A camera records some causes only, so the planner is told which
-- pairs occur (room for every pair of 64 cameras and 4 causes); else it
-- reckons a camera has its share of every cause and walks every row in time
-- order for a page it never fills.
-- Rotation reads the size of a camera's recordings each hour: eventsize keeps
-- it per camera (no row: 0), changed by every statement that changes event,
-- so that the read is one row however many events there are. The statement
-- triggers see a statement's rows at once and change the totals in camera
-- order, so two statements that meet never wait on each other crosswise; a
-- change that leaves a total as it was writes nothing.
SELECT version < 4 AS ekschema_step FROM ekschema \gset
\if :ekschema_step
LOCK TABLE event IN SHARE ROW EXCLUSIVE MODE;
CREATE INDEX event_stop ON event (stop_time);
CREATE INDEX event_locked_start ON event (start_time) WHERE archived;
CREATE INDEX event_cause_start ON event (cause, start_time);
CREATE INDEX event_camera_cause_start ON event (camera_id, cause, start_time);
CREATE STATISTICS event_camera_cause (mcv) ON camera_id, cause FROM event;
ALTER STATISTICS event_camera_cause SET STATISTICS 300;
ANALYZE event;

CREATE TABLE eventsize (
    camera_id integer PRIMARY KEY,
    filesize  bigint NOT NULL
);
INSERT INTO eventsize (camera_id, filesize)
SELECT camera_id, sum(filesize) FROM event WHERE camera_id IS NOT NULL
GROUP BY camera_id HAVING sum(filesize) <> 0;

CREATE FUNCTION eventsize_change() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP = 'TRUNCATE' THEN
        DELETE FROM eventsize;
    ELSIF TG_OP = 'INSERT' THEN
        INSERT INTO eventsize AS s (camera_id, filesize)
        SELECT camera_id, sum(filesize) FROM new_rows WHERE camera_id IS NOT NULL
        GROUP BY camera_id HAVING sum(filesize) <> 0 ORDER BY camera_id
        ON CONFLICT (camera_id) DO UPDATE SET filesize = s.filesize + excluded.filesize;
    ELSIF TG_OP = 'DELETE' THEN
        INSERT INTO eventsize AS s (camera_id, filesize)
        SELECT camera_id, -sum(filesize) FROM old_rows WHERE camera_id IS NOT NULL
        GROUP BY camera_id HAVING sum(filesize) <> 0 ORDER BY camera_id
        ON CONFLICT (camera_id) DO UPDATE SET filesize = s.filesize + excluded.filesize;
    ELSE
        INSERT INTO eventsize AS s (camera_id, filesize)
        SELECT camera_id, sum(filesize) FROM (
            SELECT camera_id, filesize FROM new_rows
            UNION ALL SELECT camera_id, -filesize FROM old_rows) AS c
        WHERE camera_id IS NOT NULL
        GROUP BY camera_id HAVING sum(filesize) <> 0 ORDER BY camera_id
        ON CONFLICT (camera_id) DO UPDATE SET filesize = s.filesize + excluded.filesize;
    END IF;
    RETURN NULL;
END $$;
CREATE TRIGGER eventsize_insert AFTER INSERT ON event REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION eventsize_change();
CREATE TRIGGER eventsize_update AFTER UPDATE ON event
    REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION eventsize_change();
CREATE TRIGGER eventsize_delete AFTER DELETE ON event REFERENCING OLD TABLE AS old_rows
    FOR EACH STATEMENT EXECUTE FUNCTION eventsize_change();
CREATE TRIGGER eventsize_truncate AFTER TRUNCATE ON event
    FOR EACH STATEMENT EXECUTE FUNCTION eventsize_change();
UPDATE ekschema SET version = 4;
\endif

COMMIT;
