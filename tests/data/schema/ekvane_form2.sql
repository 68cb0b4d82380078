-- The recorder's database "ekvane".
--
-- Statements of the library name tables and columns unquoted, some in mixed
-- case (patrolPresetData, camId, emapItem), so every name here is lower case.
-- Texts are of kind text: the record classes cut their texts to the column
-- limits themselves, and no limit here may refuse what they write. Ids that
-- the library reads back after an insert (INSERT ... RETURNING id) are serial.
-- Times and sizes are bigint so that they pass 2038 and 2 GiB.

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

-- id only keeps the windows of a camera in the order they were written.
CREATE TABLE motion (
    id        serial PRIMARY KEY,
    camera_id integer NOT NULL,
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
